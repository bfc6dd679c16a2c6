#pragma once

#include <QList>
#include <QStringList>
#include <QStringView>
#include <QVariant>

namespace tarvelo {

// The rows of a query as they stood when it ran, read whole into memory. The statement is
// finished before the caller sees the first row, so the board never holds a read lock on the
// scoring program's file while it walks or paints a result, and any number of results can be
// open at once on the one connection.
class Recordset {
public:
    Recordset() = default;
    Recordset(QStringList columns, QList<QVariantList> rows);

    bool eof() const { return m_position >= m_rows.size(); }
    void moveNext();

    // The value of a column of the current row, by name (whatever its case) or by position.
    // Null stays Null. A column the result does not hold, or a read past the last row, fails.
    const QVariant& field(QStringView name) const;
    const QVariant& field(qsizetype index) const;

    qsizetype rowCount() const { return m_rows.size(); }
    // Whether both hold the very same rows in memory (one is a copy of the other, unchanged): a
    // result read again only when the database changed is the same result as long as it did not.
    bool holdsSameRowsAs(const Recordset& other) const {
        return m_rows.isSharedWith(other.m_rows) && m_rows.size() == other.m_rows.size();
    }

    // Within each run of rows that hold the same value in the column (named whatever its case),
    // puts the rows in the order of their values, first column first. Rows that differ in the
    // column keep their order. Used on the current position 0 only. Rows already in that order
    // are left as they are (and unshared).
    void orderTies(QStringView column);
    // Every row's value in the column (named whatever its case); nothing when the result has no
    // such column.
    QVariantList columnValues(QStringView column) const;
    // Makes the row at `first` the first, the rows before it following the last, in their order
    // (0 leaves the rows as they are, and unshared). Used on the current position 0 only.
    void beginAt(qsizetype first);
    const QStringList& columns() const { return m_columns; }

private:
    QStringList m_columns;
    QList<QVariantList> m_rows;
    qsizetype m_position = 0;
};

} // namespace tarvelo
