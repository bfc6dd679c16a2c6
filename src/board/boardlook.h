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

    // The profile's entries `Pantalla` (completa or ventana) and `Contraste` (alto or normal), in
    // the section of `DataBase`, whatever their case. A missing profile or entry is the default;
    // a value not understood is too, and is described in `problems`.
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

// "1920x1080" as a size; an invalid size for anything else.
QSize screenSizeFrom(const QString& text);

// Shows the window as the look asks: its own window, or filling its screen (full screen, or at
// the look's screen size, which no window system is asked for: a picture of a screen of that
// size). Set the high-contrast look before start-up, with FrmTarvelo::setHighContrast.
void showBoard(FrmTarvelo& window, const BoardLook& look);

} // namespace tarvelo
