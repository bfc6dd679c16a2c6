#include "data/recordset.h"

#include "diag/failure.h"

#include <algorithm>

namespace tarvelo {

namespace {

// -1, 0 or 1 as a is before, the same as, or after b; Null before any value.
int compareValues(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return int(b.isNull()) - int(a.isNull());
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    if (order == QPartialOrdering::Equivalent)
        return 0;
    const int text = a.toString().compare(b.toString());
    return (text > 0) - (text < 0);
}

} // namespace

Recordset::Recordset(QStringList columns, QList<QVariantList> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows)) {}

void Recordset::moveNext() {
    if (eof())
        throw ownFailure(FailureNumber::NoCurrentRow, QStringLiteral("No hay registro activo"));
    ++m_position;
}

const QVariant& Recordset::field(QStringView name) const {
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return field(i);
    }
    throw ownFailure(
        FailureNumber::ItemNotFound,
        QStringLiteral("No se encontró la columna «%1» en el resultado").arg(name.toString()));
}

const QVariant& Recordset::field(qsizetype index) const {
    if (eof())
        throw ownFailure(FailureNumber::NoCurrentRow, QStringLiteral("No hay registro activo"));
    if (index < 0 || index >= m_columns.size())
        throw ownFailure(FailureNumber::ItemNotFound,
                         QStringLiteral("El resultado no tiene la columna %1").arg(index));
    return m_rows[m_position][index];
}

QVariantList Recordset::columnValues(QStringView column) const {
    QVariantList values;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0) {
            values.reserve(m_rows.size());
            for (const QVariantList& row : m_rows)
                values << row[i];
            break;
        }
    }
    return values;
}

void Recordset::beginAt(qsizetype first) {
    if (first > 0 && first < m_rows.size())
        std::rotate(m_rows.begin(), m_rows.begin() + first, m_rows.end());
}

void Recordset::orderTies(QStringView column) {
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_columns.size() && index < 0; ++i) {
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0)
            index = i;
    }
    if (index < 0)
        return;
    const auto before = [](const QVariantList& a, const QVariantList& b) {
        for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
            if (const int order = compareValues(a[i], b[i]); order != 0)
                return order < 0;
        }
        return false;
    };
    const QList<QVariantList>& rows = std::as_const(m_rows);
    for (qsizetype start = 0; start < rows.size();) {
        qsizetype end = start + 1;
        while (end < rows.size() && compareValues(rows[end][index], rows[start][index]) == 0)
            ++end;
        // Sorting writes, and writing would copy rows that other results still share.
        if (end - start > 1 && !std::is_sorted(rows.begin() + start, rows.begin() + end, before))
            std::stable_sort(m_rows.begin() + start, m_rows.begin() + end, before);
        start = end;
    }
}

} // namespace tarvelo
