#pragma once

#include "delay/banner.h"

#include <QString>

namespace tarvelo {

// What the refresh cycle asks of the screen. The board window implements it with its widgets; a
// test records the calls; a view without a screen leaves them out. The delay banner's caption
// comes through the DelayBanner side. Every call happens on the thread that runs the cycle.
class BoardView : public DelayBanner {
public:
    // The clock of the bottom bar, "hh:mm".
    virtual void setClock(const QString& text) = 0;

    // The board timer: whether it ticks, and its interval in milliseconds. An interval the timer
    // refuses is a failure.
    virtual void setTimerEnabled(bool enabled) = 0;
    virtual void setTimerInterval(qint32 milliseconds) = 0;

    // The message screen and its caption. The caption is kept while the screen is hidden.
    virtual void setMessageScreenVisible(bool visible) = 0;
    virtual void setMessageText(const QString& text) = 0;

    // The header strip over the list.
    virtual void setHeaderStripVisible(bool visible) = 0;

    // The two ticker surfaces. Start-up sizes them: the font size in points (0 or less keeps the
    // size they have) and their height in text lines (a negative count gives no height), the
    // second right under the first.
    virtual void sizeList(qint16 fontSize, qint16 lines) = 0;
    // Clears both surfaces and puts their drawing position at the top.
    virtual void clearList() = 0;
    // The text colour of the entries painted next (24 bits, red in the low byte).
    virtual void setListColor(quint32 color) = 0;
    // The first line of an entry: a one-pixel rule across the surface, then the text centred
    // under it, on both surfaces alike.
    virtual void printGroupLine(const QString& text) = 0;
    // The second line of an entry, centred, on both surfaces alike.
    virtual void printRoundLine(const QString& text) = 0;
    // Moves both surfaces up by a number of pixels, the one that leaves the top going on below
    // the other: an endless loop.
    virtual void scrollList(int pixels) = 0;
    // A fault of the running board, shown over the list without waiting for anyone; empty: none.
    virtual void setReport(const QString& text) = 0;
};

// A view that shows nothing: for a cycle whose board state is all that is wanted.
class NoBoardView : public BoardView {
public:
    void setCaption(const QString&) override {}
    void setClock(const QString&) override {}
    void setTimerEnabled(bool) override {}
    void setTimerInterval(qint32) override {}
    void setMessageScreenVisible(bool) override {}
    void setMessageText(const QString&) override {}
    void setHeaderStripVisible(bool) override {}
    void sizeList(qint16, qint16) override {}
    void clearList() override {}
    void setListColor(quint32) override {}
    void printGroupLine(const QString&) override {}
    void printRoundLine(const QString&) override {}
    void scrollList(int) override {}
    void setReport(const QString&) override {}
};

} // namespace tarvelo
