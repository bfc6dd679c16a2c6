/*
 * Works out which rounds have left the list by comparing the keys of two successive readings.
 * roundsOf() reduces the rows to distinct rounds, and compare() lists the remembered rounds that
 * are missing from them. compare() changes nothing in the watch: its result becomes the next basis
 * only through accept().
 */
#include "cycle/roundwatch.h"

#include "data/recordset.h"
#include "data/schema.h"
#include "data/values.h"
#include "diag/failure.h"
#include "journal/recorder.h"

#include <QSet>

namespace tarvelo {

quint64 roundKey(const journal::RoundSeen& round) {
    // Three 16-bit fields side by side: categoria 3, fase 2, repesca 0 gives 3 * 2^32 + 2 * 2^16.
    // Without the quint16 casts a negative value would sign-extend over the fields above it.
    return (quint64(quint16(round.categoria)) << 32) | (quint64(quint16(round.fase)) << 16) |
           quint16(round.repesca);
}

QList<journal::RoundSeen> RoundWatch::roundsOf(const Recordset& rows) {
    Recordset walk = rows; // a copy shares the rows; the caller's position stays
    QList<journal::RoundSeen> rounds;
    QSet<quint64> seen;
    bool afterBreak = false;
    for (; !walk.eof(); walk.moveNext()) {
        try {
            const qint16 fase = values::wholeNumber16(walk.field(u"numfase"));
            if (fase == schema::kRonda99) {
                afterBreak = true;
                continue;
            }
            const journal::RoundSeen round = journal::roundOfRow(walk, afterBreak);
            // Spent on the next row that reads, even one repeating a round already listed.
            afterBreak = false;
            if (!seen.contains(roundKey(round))) {
                seen.insert(roundKey(round));
                rounds.append(round);
            }
        } catch (const Failure&) {
            // A row that does not read is no round the list can be said to have lost; the
            // painting of the list reports it.
            afterBreak = false;
        }
    }
    return rounds;
}

RoundWatch::Change RoundWatch::compare(const Recordset& rows) const {
    Change change;
    change.rows = rows;
    // The row count keeps an empty list from matching the empty recordset left by expect(), which
    // could hide that the expected round has left.
    if (m_known && rows.holdsSameRowsAs(m_rows) && rows.rowCount() > 0) {
        change.list = m_list;
        return change;
    }
    change.list = roundsOf(rows);
    if (!m_known)
        return change;
    QSet<quint64> still;
    for (const journal::RoundSeen& round : std::as_const(change.list))
        still.insert(roundKey(round));
    for (const journal::RoundSeen& round : m_list) {
        if (!still.contains(roundKey(round)))
            change.left.append(round);
    }
    return change;
}

void RoundWatch::accept(Change change) {
    m_list = std::move(change.list);
    m_rows = std::move(change.rows);
    m_known = true;
}

void RoundWatch::forget() {
    m_list.clear();
    m_rows = Recordset();
    m_known = false;
}

void RoundWatch::expect(const journal::RoundSeen& round) {
    m_list.prepend(round);
    // With no rows remembered, the next compare() walks its list instead of returning m_list
    // unchecked.
    m_rows = Recordset();
    m_known = true;
}

} // namespace tarvelo
