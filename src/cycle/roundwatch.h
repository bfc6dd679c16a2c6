#pragma once

#include "data/recordset.h"
#include "journal/journal.h"

#include <QList>

namespace tarvelo {

// Which rounds left the board's list between two refreshes: a round leaves it with its first
// score. A round is known by its category, round number and repechage flag; the first of its
// rows in the list stands for it. Round-99 entries (breaks, openings, trophies) are no rounds:
// they only mark the round after them as following a break.
class RoundWatch {
public:
    // What one refresh's list says, next to the list before it.
    struct Change {
        QList<journal::RoundSeen> left; // in the order of the list before
        QList<journal::RoundSeen> list; // the rounds of this list, in its order
        Recordset rows;                 // the list's rows
    };

    // Compares the list (read from its first row; the recordset is not moved) with the one
    // accepted last. Nothing has left on the first comparison, or after forget(). The very rows
    // accepted last (a list not read again) are not walked again.
    Change compare(const Recordset& rows) const;
    // Takes the change's list as the one to compare with next: only a refresh that went through
    // accepts it, so the rounds of one that failed are seen leaving by the next one.
    void accept(Change change);
    // The list before is unknown (another competition or source): nothing has left next time.
    void forget();
    // Takes a round as standing before the first round of the list at the next comparison: a
    // board started again knows the round that was on the floor this way.
    void expect(const journal::RoundSeen& round);

    // The rounds of a list, in its order.
    static QList<journal::RoundSeen> roundsOf(const Recordset& rows);

private:
    QList<journal::RoundSeen> m_list;
    Recordset m_rows; // the rows m_list was read from; none after expect()
    bool m_known = false;
};

// The key a round is known by.
quint64 roundKey(const journal::RoundSeen& round);

} // namespace tarvelo
