#pragma once

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace tarvelo {

class Config;
class Database;
class Recordset;

// The generated schedule: the board's list ready-made, in display order.
inline constexpr char kConsultaGenerada[] = "SELECT * FROM TarveloGenerado ORDER BY posicion";

// The competition code as it may be spliced into SQL (values::isPlainWholeNumber: an optional
// sign and digits, blanks around them allowed). Any other text (empty, "7.0", "7 OR 1=1") is a
// type-mismatch failure, raised before anything runs.
void checkCompetitionCode(const QString& code);

// The pending-groups rule, as an SQL condition on a schedule row `h`: a scored round is pending
// until its first score; a round-99 entry until any later appearance of the competition (whose
// code `laterCode` stands for: a checked code, or a "?" to bind) has a score. The board's query,
// the web programme and the check all use it.
QString pendingGroupsRule(const QString& laterCode);
// The same rule, true of exactly the same rows, asked by existence where the board's text counts
// (COUNT(*) = 0): a database stops at a round's first score instead of counting them all, about
// nine times quicker on a competition-size day on SQLite, and safe from PostgreSQL's generic plans
// (the board's text took 160 ms a read under one). For reads that log nothing (the web service,
// the forecast); the board runs, and logs, its own text.
QString pendingGroupsRuleByExistence(const QString& laterCode);

// The pending-groups query for the competition code, read twice (once for each place the query
// names it), each read checked before it is spliced in.
QString sConsultaPendientes(const QString& codigo, const QString& codigoOtraVez);
// The same, reading `tarvelo_codcompeticion` from the configuration twice, as the tick does.
QString sConsultaPendientes(Config& cfg);

// A query of the board's list and the column it is ordered by. Groups that tie on that column
// (several at the same time) are put in the order of their own values, first column first, so
// that the first of them is the same at every refresh, whatever order the server reads them in.
// The pending groups, which the server orders by time of day, are then put in the order of the
// day (timeofday::dayBegins): a night from 22:00 to 02:00 lists 22:00 first, not 00:00.
struct ListQuery {
    QString sql;
    QLatin1StringView orderedBy;

    void orderTies(Recordset& rows) const;
};

ListQuery pendingGroupsQuery(const QString& codigo, const QString& codigoOtraVez);
ListQuery pendingGroupsQuery(Config& cfg);
// The same rows, asked with `pendingGroupsRuleByExistence`; the code (checked) is read once.
ListQuery pendingGroupsQueryByExistence(const QString& codigo);
ListQuery pendingGroupsQueryByExistence(Config& cfg);
ListQuery generatedScheduleQuery();

// The rows of the board's list with their ties in order, read again only when the database may
// have changed (`Database::openRecordsetUnlessUnchanged`).
Recordset readList(Database& db, const ListQuery& query);

} // namespace tarvelo
