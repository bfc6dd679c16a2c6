#pragma once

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

// "1920x1080" as a size; an invalid size for anything else.
QSize screenSizeFrom(const QString& text);

// Shows the window as the look asks: its own window, or filling its screen (full screen, or at
// the look's screen size, which no window system is asked for: a picture of a screen of that
// size). Set the high-contrast look before start-up, with FrmTarvelo::setHighContrast.
void showBoard(FrmTarvelo& window, const BoardLook& look);

} // namespace tarvelo
