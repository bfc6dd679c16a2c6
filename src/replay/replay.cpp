/*
 * Rebuilds a competition day from its first scores and prints, at regular moments, what the board
 * and the forecast would have shown. readScores() parses the scores, timeline() merges them with
 * minute ticks into one ordered list, and replayDay() walks that list over a scratch copy of the
 * database. Each moment sets the clock, inserts the score if it has one, and runs a refresh whose
 * resulting variables feed the next. Output moments also turn the rounds scored so far into
 * measured lengths, from which the pending rounds are forecast. The order matters: a refresh must
 * find the clock and the score already in place.
 */
#include "replay/replay.h"

#include "cycle/refresh.h"
#include "data/config.h"
#include "data/database.h"
#include "data/schema.h"
#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "delay/correctedtime.h"
#include "diag/failure.h"
#include "forecast/forecast.h"
#include "forecast/pending.h"
#include "journal/recorder.h"
#include "report/analysis.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

namespace tarvelo::replay {

namespace {

// The day the replay's clock runs on: only times of day reach the board.
const QDate kDay(2000, 1, 3);

// One CSV line split into fields, quotes as the report writes them (a field that starts with a
// quote may hold commas and doubled quotes).
QStringList splitCsv(const QString& line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one, or its first half would
            // end the field. The extra increment skips the second half.
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is added here, even when empty: "a," gives two
    // fields.
    fields << field;
    return fields;
}

Failure replayFailure(const QString& why) {
    return ownFailure(FailureNumber::DatabaseError, why);
}

// Drops the message boxes, so that a fault reported during a replay does not wait for somebody to
// answer.
class QuietBoxes : public MessageBoxes {
protected:
    void present(const MessageBox&) override {}
};

QString hhmm(const QDateTime& at) {
    // To the nearest minute.
    return at.addSecs(30).toString(u"HH:mm");
}

// A consistent copy of the competition database (a running scoring program may be writing to
// it), read-only on the original.
void copyDatabase(const QString& from, const QString& to) {
    // Qt keeps connections by name for the whole process; a fresh UUID keeps two replays from
    // sharing one.
    const QString name = QStringLiteral("replay-copy-") + QUuid::createUuid().toString();
    QString error;
    {
        // The inner block destroys the connection object and its query before removeDatabase(),
        // which Qt requires to be called with neither still in use. The error text lives outside
        // it, so it can be thrown after the connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(from);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            QString target = to;
            // The path goes inside an SQL string literal, so an apostrophe in a folder name must
            // be doubled. VACUUM INTO also refuses a target that already has content; the caller
            // passes a new name in a new folder.
            target.replace(QLatin1Char('\''), QStringLiteral("''"));
            if (!q.exec(QStringLiteral("VACUUM INTO '%1'").arg(target)))
                error = q.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw replayFailure(QStringLiteral("No se pudo copiar %1: %2").arg(from, error));
}

// Updates first and inserts only if no row matched. SQLite counts matched rows even when the value
// stays the same, so writing an equal value does not add a second row.
void setCfg(Database& db, QLatin1StringView variable, const QString& value) {
    QSqlQuery update = db.prepare(QStringLiteral("UPDATE cfg SET valor = ? WHERE variable = ?"));
    update.addBindValue(value);
    update.addBindValue(QString(variable));
    db.execute(update);
    if (update.numRowsAffected() > 0)
        return;
    QSqlQuery insert =
        db.prepare(QStringLiteral("INSERT INTO cfg (variable, valor) VALUES (?, ?)"));
    insert.addBindValue(QString(variable));
    insert.addBindValue(value);
    db.execute(insert);
}

// Packs the three numbers into 16 bits each: 2, 3, 1 becomes 0x200030001. The cast to quint16
// comes first so that a negative number does not spread its sign bits over the fields above it.
quint64 keyOf(qint16 categoria, qint16 fase, qint16 repesca) {
    return (quint64(quint16(categoria)) << 32) | (quint64(quint16(fase)) << 16) | quint16(repesca);
}

// What the journal would say of each round of the schedule once finished: its times, whether it
// opens a session or follows a break, its estimate.
QHash<quint64, journal::RoundSeen> scheduleRounds(Database& db, qint16 competition) {
    // The order by hora is what gives afterBreak its meaning: a break row marks the round that
    // comes next in time.
    QHash<quint64, journal::RoundSeen> rounds;
    QSqlQuery q = db.prepare(QStringLiteral(
        "SELECT * FROM tarvelo WHERE cod_competicion = ? ORDER BY hora, cod_categoria, numfase"));
    q.addBindValue(competition);
    bool afterBreak = false;
    for (Recordset rs = db.openRecordset(q); !rs.eof(); rs.moveNext()) {
        const qint16 fase = values::wholeNumber16(rs.field(u"numfase"));
        // Break rows are not rounds, so they get no entry; they only set the mark for the next
        // row.
        if (fase >= schema::kRonda99) {
            afterBreak = true;
            continue;
        }
        journal::RoundSeen r = journal::roundOfRow(rs, afterBreak);
        if (!r.hora.isValid())
            r.hora = QTime(0, 0);
        // Cleared once used, so that only the first round after a break carries the mark.
        afterBreak = false;
        journal::fillEstimate(r, db, competition);
        // QHash::insert replaces an entry with the same key, so of several rows for one round the
        // last in the query's order stays.
        rounds.insert(keyOf(r.categoria, r.fase, r.repesca), r);
    }
    return rounds;
}

} // namespace

std::optional<QList<FirstScore>> readScores(QIODevice& in, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QStringList lines =
        QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return fail(QStringLiteral("el CSV está vacío"));
    // Lines are split at the line feed, so a CRLF file leaves a carriage return at the end. In the
    // header it would stick to the last column name, which would then not be found.
    auto clean = [](QString line) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        return line;
    };
    const QStringList header = splitCsv(clean(lines.first()));
    // Gives the position of the first name that the header has, trying them in the order listed,
    // or -1. The columns may therefore stand in any order, with others among them.
    auto column = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const qsizetype i = header.indexOf(QLatin1String(name));
            if (i >= 0)
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype hora = column({"hora", "primera_puntuacion"});
    const qsizetype categoria = column({"cod_categoria", "categoria"});
    const qsizetype fase = column({"fase"});
    const qsizetype repesca = column({"repesca"});
    if (hora < 0 || categoria < 0 || fase < 0 || repesca < 0)
        return fail(QStringLiteral("faltan columnas: hora,cod_categoria,fase,repesca"));
    // The fields a line must have for the four indexes to be valid: with the rightmost column at
    // index 3, at least 4. The size is checked before any field is read; extra fields are ignored.
    const qsizetype needed = std::max({hora, categoria, fase, repesca}) + 1;
    QList<FirstScore> scores;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QString line = clean(lines[n]);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList f = splitCsv(line);
        bool ok = f.size() >= needed;
        FirstScore s;
        if (ok) {
            // A date and time joined by a T keeps only the part after it, and seconds may be
            // missing: 10:15:20 and 10:15 both read.
            QString text = f[hora].trimmed();
            if (text.contains(QLatin1Char('T')))
                text = text.section(QLatin1Char('T'), 1);
            s.hora = QTime::fromString(text, u"HH:mm:ss");
            if (!s.hora.isValid())
                s.hora = QTime::fromString(text, u"HH:mm");
            bool a = false, b = false, c = false;
            // toShort() also reports failure for a number outside the 16-bit range, so such a line
            // is rejected, not wrapped.
            s.categoria = f[categoria].trimmed().toShort(&a);
            s.fase = f[fase].trimmed().toShort(&b);
            s.repesca = f[repesca].trimmed().toShort(&c);
            ok = s.hora.isValid() && a && b && c;
        }
        // One bad line rejects the whole input. A header with no lines under it is not an error
        // and gives an empty list.
        if (!ok)
            return fail(QStringLiteral("línea %1 no válida: %2").arg(n + 1).arg(line));
        scores << s;
    }
    return scores;
}

QList<Moment> timeline(const QList<FirstScore>& scores, QTime from, int everyMinutes) {
    // The seconds are dropped so that the ticks fall on whole minutes: 09:30:40 starts at 09:30.
    // UTC keeps the local clock changes out of the arithmetic.
    const QDateTime start(kDay, QTime(from.hour(), from.minute()), Qt::UTC);
    QList<Moment> moments;
    QDateTime previous = start;
    for (qsizetype i = 0; i < scores.size(); ++i) {
        // The score is first put on the date of the latest one. After 23:50, a score at 00:10
        // would lie 23 h 40 min back, so it moves to the next day; one at 23:40 is only ten
        // minutes back and stays.
        QDateTime at(previous.date(), scores[i].hora, Qt::UTC);
        if (at.secsTo(previous) > 12 * 3600)
            at = at.addDays(1);
        // Taking the later of the two keeps a score slightly out of order from pulling the
        // reference back.
        previous = std::max(previous, at);
        moments.append({at, Moment::Score, i});
    }
    // The ticks run one interval past the last score, so at least one output moment shows the
    // state after it. The lower bound of 1 also keeps the modulo below from dividing by zero.
    const QDateTime last = previous.addSecs(60 * qint64(std::max(1, everyMinutes)));
    for (QDateTime t = start; t <= last; t = t.addSecs(60)) {
        // Minutes since the start, not the clock's own: from 09:32 with an interval of 5, the
        // outputs fall at 09:32, 09:37 and so on.
        const bool output = start.secsTo(t) / 60 % std::max(1, everyMinutes) == 0;
        moments.append({t, output ? Moment::Output : Moment::Minute, -1});
    }
    // A score at a moment comes before the refresh and the rows of that moment.
    std::stable_sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) {
        if (a.at != b.at)
            return a.at < b.at;
        // Two scores at one moment compare as equal, and the stable sort then keeps them in the
        // order they were given.
        return a.kind == Moment::Score && b.kind != Moment::Score;
    });
    return moments;
}

QByteArray csvHeader() {
    return QByteArrayLiteral(
        "a_las,cod_categoria,numfase,repesca,grupo,hora,oficial,prevision,desde,hasta\r\n");
}

void replayDay(const QString& database, const QList<FirstScore>& scores, const Options& options,
               QIODevice& out) {
    // Declared before the database so that it is destroyed after it; the folder and the copy go
    // away with it, also when something throws.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw replayFailure(QStringLiteral("No se pudo crear una carpeta temporal"));
    const QString copy = dir.filePath(QStringLiteral("replay.db"));
    copyDatabase(database, copy);

    const QString connection = QStringLiteral("replay-") + QUuid::createUuid().toString();
    Database db(connection);
    db.open(copy, false);
    // A scratch file: nothing in it need survive a crash.
    db.execute(QStringLiteral("PRAGMA synchronous = OFF"));
    db.execute(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    // The day from its beginning, the board in automatic mode on the pending-groups query.
    db.execute(QStringLiteral("DELETE FROM puntuaciones"));
    setCfg(db, settings::kDifHora, QStringLiteral("0"));
    setCfg(db, settings::kControlTarvelo, QStringLiteral("Auto"));
    setCfg(db, settings::kGenerarTarvelo, QStringLiteral("S"));

    QuietBoxes boxes;
    FaultReports reports(boxes);
    Config cfg(db, reports);
    FixedClock clock;
    Refresh refresh(db, cfg, reports, clock, Refresh::Options{QString(), true});
    // The starting state of the board. From here on, vars and grupo are carried from one refresh
    // to the next.
    BoardVariables vars = refresh.readBoardSettings().vars;
    vars.sControlTarvelo = QStringLiteral("Auto");
    vars.lContadorProxGrupos = refresh.contadorProxGrupos();
    vars.bRefrescar = true; // the operator's "c" that shows the list
    GrupoEnCurso grupo;

    const QString code = cfg.text(settings::kTarveloCodCompeticion);
    const qint16 competition = values::competitionCode(code);
    // Taken once, before any score goes in. A score brings just three numbers; the rest of what
    // the journal would say of its round is looked up here.
    const QHash<quint64, journal::RoundSeen> rounds = scheduleRounds(db, competition);
    forecast::PendingReader reader(db, true);

    // The start: the first scheduled time of the pending list (the whole day: nothing scored).
    QTime from;
    double dayPace = 1; // what the schedule expects, before anything is measured
    {
        const QList<forecast::Entry> pending =
            reader.read(cfg, QDateTime(kDay, QTime(12, 0), Qt::UTC));
        // Thrown before the header is written, so a competition without a schedule leaves the
        // output untouched.
        if (pending.isEmpty())
            throw replayFailure(QStringLiteral("La competición configurada no tiene horario"));
        from = pending.first().scheduled.time();
        dayPace = forecast::schedulePace(pending);
    }

    // What the journal would hold: the rounds that got their first score, when.
    journal::Section section;
    // Prepared once; each score binds only the three numbers of its round, and the other columns
    // stay fixed.
    QSqlQuery insert = db.prepare(QStringLiteral(
        "INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, "
        "puntuacion) VALUES (?, ?, ?, 0, 'A', '', 1)"));

    // The pending list changes only with a score.
    QList<forecast::Entry> pending;
    // Starts true so that the first output moment reads the list.
    bool scoredSinceRead = true;

    out.write(csvHeader());
    for (const Moment& m : timeline(scores, from, options.everyMinutes)) {
        // Only the time of day is passed on, so past midnight the refresh sees the clock go from
        // 23:59 to 00:00.
        clock.set(m.at.time());
        if (m.kind == Moment::Score) {
            const FirstScore& s = scores[m.score];
            insert.bindValue(0, s.categoria);
            insert.bindValue(1, s.fase);
            insert.bindValue(2, s.repesca);
            db.execute(insert);
            journal::RoundRecord record;
            record.seen = {m.at, 0};
            // A round that is not in the schedule gives a default RoundSeen, so its three numbers
            // are set from the score afterwards.
            record.round = rounds.value(keyOf(s.categoria, s.fase, s.repesca));
            record.round.categoria = s.categoria;
            record.round.fase = s.fase;
            record.round.repesca = s.repesca;
            section.rounds << record;
            scoredSinceRead = true;
        }
        const RefreshOutcome outcome = refresh.run({vars, grupo, true});
        // When the refresh did not go through, the next one starts again from the last good state.
        if (outcome.refreshed) {
            vars = outcome.vars;
            grupo = outcome.grupo;
        }
        if (options.afterRefresh)
            options.afterRefresh(m);
        if (m.kind != Moment::Output)
            continue;

        // The forecast from what was seen so far.
        if (scoredSinceRead)
            pending = reader.read(cfg, m.at);
        // Cleared only at output moments: scores at 10:01 and 10:03 lead to a single read at
        // 10:05.
        scoredSinceRead = false;
        if (pending.isEmpty())
            continue;
        QList<forecast::Observed> observed;
        const QList<report::RoundRow> rows = report::roundRows(section, false);
        for (const report::RoundRow& row : rows) {
            const journal::RoundSeen& r = row.record.round;
            // Only rounds with a measured length teach the forecast. Those whose estimate fell
            // back are left out, because their 7 minutes are a fixed figure, not one worked out
            // for the round.
            if (row.measured && !r.estimateFellBack)
                observed << forecast::Observed{r.letter, r.fase == 1, r.minutes, row.lengthMinutes};
        }
        // Before any score the forecast is anchored to the first pending round's scheduled time,
        // afterwards to the first score of the last row.
        const QDateTime floorStart =
            rows.isEmpty() ? pending.first().scheduled : rows.last().firstScore;
        const QList<forecast::Prevision> previsions = forecast::forecastAll(
            forecast::Lengths::learn(observed, dayPace), pending, m.at, floorStart);
        const QString aLas = m.at.toString(u"HH:mm");
        // The forecast is read by the same index as the pending list, so the two must keep the
        // same order and length.
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const forecast::Entry& e = pending[i];
            const QString hora = e.scheduled.toString(u"HH:mm");
            QString grupoText = e.grupo;
            // Quotes the group the way splitCsv() undoes it: a comma or a quote in the text puts
            // it in quotes, with the inner ones doubled.
            if (grupoText.contains(QLatin1Char(',')) || grupoText.contains(QLatin1Char('"')))
                grupoText = QLatin1Char('"') + grupoText.replace(u'"', QStringLiteral("\"\"")) +
                            QLatin1Char('"');
            // The fields must follow the order of the names in csvHeader().
            const QStringList fields{aLas,
                                     QString::number(e.categoria),
                                     QString::number(e.fase),
                                     QString::number(e.repesca),
                                     grupoText,
                                     hora,
                                     sHoraCorregida(cfg, hora),
                                     hhmm(previsions[i].hora),
                                     hhmm(previsions[i].desde),
                                     hhmm(previsions[i].hasta)};
            out.write(fields.join(QLatin1Char(',')).toUtf8() + "\r\n");
        }
    }
    // Closed before the temporary folder is removed on return; Windows does not delete a file that
    // is still open.
    db.close();
}

} // namespace tarvelo::replay
