#pragma once

#include "cycle/boardstate.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tarvelo {

class FrmTarvelo;

// How the board is shown: in its own 803 x 603 window or filling the screen, in the normal or
// the high-contrast look. Read from the profile, then changed by the command line.
struct BoardLook {
    bool fillScreen = false;
    QSize screenSize; // the screen to fill; empty: the one the window is on
    bool highContrast = false;
    // The screen to show on, as the profile names it (see screenIndex); empty: the one the
    // window system gives.
    QString monitor;

    // The profile's entries `Pantalla` (completa or ventana) and `Contraste` (alto or normal), in
    // the section of `DataBase`, whatever their case. A missing profile or entry is the default;
    // a value not understood is too, and is described in `problems`. `Monitor` is taken as it
    // stands: which screens there are is known only when the board is shown.
    static BoardLook fromProfile(const QString& profileFile, QStringList* problems);
};

// How an entry's place shows on the list: the colour of its text and of its rule, and a band
// behind its two lines (invalid: none). The normal look tells the places apart by the board's
// colours (dark red, olive, dark green); the high-contrast look by bands, black text on white
// but for the group going out next, white on black, and the one after it on grey.
struct EntryLook {
    QColor text;
    QColor rule;
    QColor band;

    bool operator==(const EntryLook&) const = default;
};
EntryLook entryLook(EntryPlace place, bool highContrast);

// Which of the screens, by their names in order, a `Monitor` value names: a number from 1, or a
// name in any case; -1 for none.
int screenIndex(const QString& monitor, const QStringList& screenNames);

// "1920x1080" as a size; an invalid size for anything else.
QSize screenSizeFrom(const QString& text);

// Shows the window as the look asks, on the screen the look names (when there is no such screen,
// it says so on standard error and shows on the window system's): its own window, or filling its
// screen (full screen, or at
// the look's screen size, which no window system is asked for: a picture of a screen of that
// size). Set the high-contrast look before start-up, with FrmTarvelo::setHighContrast.
void showBoard(FrmTarvelo& window, const BoardLook& look);

} // namespace tarvelo
