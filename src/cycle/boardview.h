#pragma once

#include <QtGlobal>

namespace tarvelo {

// What only a window can do for the refresh cycle: its timer and the list's surfaces. What the
// board shows is a BoardState, which the cycle hands to whoever draws it. The board window
// implements this; a test records the calls. Every call happens on the thread that runs the
// cycle.
class BoardView {
public:
    virtual ~BoardView() = default;

    // The board timer: whether it ticks, and its interval in milliseconds. An interval the timer
    // refuses is a failure.
    virtual void setTimerEnabled(bool enabled) = 0;
    virtual void setTimerInterval(qint32 milliseconds) = 0;

    // The two ticker surfaces. Start-up sizes them: the font size in points (0 or less keeps the
    // size they have) and their height in text lines (a negative count gives no height), the
    // second right under the first.
    virtual void sizeList(qint16 fontSize, qint16 lines) = 0;
    // Moves both surfaces up by a number of pixels, the one that leaves the top going on below
    // the other: an endless loop.
    virtual void scrollList(int pixels) = 0;
};

} // namespace tarvelo
