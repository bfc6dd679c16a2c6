#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tarvelo {

// An entry's place in the list, which the board marks: the group going out next, the one after
// it, and the rest.
enum class EntryPlace { Next, AfterNext, Later };

// The place of the entry painted n-th (from 0).
constexpr EntryPlace placeInList(int n) {
    return n == 0 ? EntryPlace::Next : n == 1 ? EntryPlace::AfterNext : EntryPlace::Later;
}

// The board's colour for a place: dark red, olive, dark green (24 bits, red in the low byte).
constexpr quint32 entryColor(EntryPlace place) {
    switch (place) {
    case EntryPlace::Next:
        return 128;
    case EntryPlace::AfterNext:
        return 32896;
    case EntryPlace::Later:
        break;
    }
    return 16384;
}

// One painted entry of the list: the group, then its corrected time and round, at its place.
struct BoardEntry {
    QString line1;
    QString line2;
    EntryPlace place = EntryPlace::Later;

    bool operator==(const BoardEntry&) const = default;
};

// What the board shows, as a plain value: every view (the window, a snapshot, the web service)
// reads this and needs nothing else.
struct BoardState {
    QString clock;             // "hh:mm"
    QString banner;            // the delay banner
    bool messageScreen = true; // the message screen covers the list
    QString message;           // its caption (kept while hidden)
    bool headerStrip = true;   // "Tarvelo Corregido - Prox.Grupos"
    QList<BoardEntry> entries; // as painted, first the group going out next
    QString report;            // a fault of the running board, while it lasts; empty: none

    bool operator==(const BoardState&) const = default;

    // The board as its window is laid out, before start-up: the initial captions of the clock,
    // the banner and the (hidden) message caption, the message screen and header strip up.
    static BoardState atStart();

    // {"clock", "banner", "messageScreen", "message", "headerStrip",
    //  "entries": [{"line1", "line2", "color", "rgb": "#rrggbb"}], "report"}
    QJsonObject toJson() const;
};

// "#rrggbb" for a colour value with red in the low byte.
QString rgbName(quint32 color);

} // namespace tarvelo
