#include "journal/recorder.h"
#include "report/analysis.h"
#include "report/csv.h"
#include "report/html.h"
#include "report/reportcommand.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvelo;
using namespace tarvelo::journal;

namespace {

const QDate kDay(2026, 5, 9);

RoundSeen roundAt(qint16 categoria, QTime hora, qint16 minutes = 10) {
    RoundSeen r;
    r.categoria = categoria;
    r.fase = 3;
    r.hora = hora;
    r.grupo = QStringLiteral("Grupo %1").arg(categoria);
    r.faseTexto = QStringLiteral("Primera ronda");
    r.letter = QStringLiteral("B");
    r.columnMinutes = minutes;
    r.minutes = minutes;
    return r;
}

RefreshSeen seenAt(const QDateTime& at, qint16 before, qint16 after, QList<RoundSeen> rounds = {},
                   QString competition = QStringLiteral("7")) {
    RefreshSeen r;
    r.seen = {at, 15000};
    r.competition = std::move(competition);
    r.delayBefore = before;
    r.delayAfter = after;
    r.finished = std::move(rounds);
    return r;
}

Contents readBack(const QString& path) {
    QString error;
    auto contents = readJournal(path, &error);
    if (!contents)
        qFatal("%s", qPrintable(error));
    return *contents;
}

QList<QStringList> parseCsv(const QByteArray& bytes) {
    QList<QStringList> rows;
    for (const QString& line :
         QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char(','));
    return rows;
}

QByteArray csvOf(const Contents& contents) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    report::writeCsv(contents, buffer);
    return bytes;
}

int runCommand(const QStringList& args, QString* errors = nullptr) {
    QString out, err;
    QTextStream o(&out), e(&err);
    const int code = report::runReport(args, o, e);
    e.flush();
    if (errors)
        *errors = err;
    return code;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The forecast as it would have been made before each round, from the journal alone: a day
    // where every round takes half as long again as its estimate is learned, so that an hour
    // ahead the forecast lands within minutes while the timetable drifts further and further.
    void forecastAccuracyFromTheJournal() {
        Section section;
        section.competition = QStringLiteral("7");
        section.date = kDay;
        const QDateTime nine(kDay, QTime(9, 0), Qt::UTC);
        for (int i = 0; i < 16; ++i) {
            RoundRecord record;
            record.round = roundAt(qint16(i + 1), QTime(9, 0).addSecs(11 * 60 * i), 10);
            record.seen = {nine.addSecs(16 * 60 * (i + 1)), 15000};
            section.rounds << record;
        }
        const QList<report::RoundRow> rows = report::roundRows(section);
        // Nothing before the day had begun: no forecast of a round already on the floor then.
        QVERIFY(!rows[0].forecast[0]);
        for (qsizetype i = 10; i < rows.size(); ++i) {
            QVERIFY(rows[i].forecast[2]);
            const double error = double(rows[i].start.secsTo(*rows[i].forecast[2])) / 60;
            QVERIFY2(std::abs(error) <= 3, qPrintable(QString::number(error)));
        }
        const report::Spread late = report::forecastTrustOf(rows, 2, true);
        QList<double> timetable;
        for (const report::RoundRow& row : rows)
            timetable << std::abs(double(row.start.secsTo(row.scheduled)) / 60);
        const double timetableMedian = report::spreadOf(timetable).median;
        QVERIFY2(
            late.count >= 14 && late.median * 5 < timetableMedian,
            qPrintable(
                QStringLiteral("%1 %2 %3").arg(late.count).arg(late.median).arg(timetableMedian)));
        // The CSV carries it.
        Contents contents;
        contents.sections << section;
        const QList<QStringList> csv = parseCsv(csvOf(contents));
        const qsizetype column = csv.first().indexOf(QStringLiteral("prevision_60"));
        QVERIFY(column > 0);
        QCOMPARE(csv[16][column], rows[15].forecast[2]->toString(u"HH:mm"));
    }

    // A day of random rounds written through the recorder: every row of the CSV is worked out
    // again here from what the test itself fed in.
    void csvRecomputed() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        struct Fed {
            RoundSeen round;
            QDateTime score;
            qint16 before, after;
        };
        QList<Fed> fed;
        QList<QPair<QDateTime, qint16>> timeline; // the delay from each moment on
        QRandomGenerator rng(19);
        {
            Recorder recorder(path);
            QDateTime now(kDay, QTime(9, 0));
            qint16 delay = 2;
            recorder.refreshed(seenAt(now, delay, delay));
            timeline.append({now, delay});
            QTime scheduled(9, 5);
            for (int i = 0; i < 40; ++i) {
                RoundSeen r = roundAt(qint16(i + 1), scheduled, qint16(rng.bounded(4, 16)));
                r.opensSession = i % 13 == 12;
                r.followsBreak = i % 7 == 6;
                scheduled = scheduled.addSecs(60 * (r.minutes + (r.opensSession ? 40 : 1)));
                now = now.addSecs(rng.bounded(120, 1500));
                const qint16 after = qint16(delay + rng.bounded(-4, 6));
                recorder.refreshed(seenAt(now, delay, after, {r}));
                fed.append({r, now, delay, after});
                if (after != delay)
                    timeline.append({now, after});
                delay = after;
            }
        }
        const QList<QStringList> rows = parseCsv(csvOf(readBack(path)));
        QCOMPARE(rows.first(), report::csvColumns());
        QCOMPARE(rows.size(), fed.size() + 1);
        const auto col = [&](const char* name) {
            return report::csvColumns().indexOf(QLatin1StringView(name));
        };
        auto delayAt = [&](const QDateTime& t) -> std::optional<qint16> {
            std::optional<qint16> d;
            for (const auto& [from, value] : timeline) {
                if (from <= t)
                    d = value;
            }
            return d;
        };
        for (qsizetype i = 0; i < fed.size(); ++i) {
            const QStringList& row = rows[i + 1];
            const Fed& f = fed[i];
            const QDateTime scheduled(kDay, f.round.hora);
            QDateTime start = scheduled;
            if (i > 0) {
                start = fed[i - 1].score;
                if ((f.round.opensSession || f.round.followsBreak) && scheduled > start &&
                    scheduled < f.score)
                    start = scheduled;
            } else {
                start = std::min(scheduled, f.score);
            }
            QCOMPARE(row[col("hora_programada")], f.round.hora.toString(u"HH:mm"));
            QCOMPARE(row[col("minutos_estimados")].toInt(), f.round.minutes);
            QCOMPARE(row[col("retraso_antes")].toInt(), f.before);
            QCOMPARE(row[col("retraso_despues")].toInt(), f.after);
            QCOMPARE(row[col("primera_puntuacion")], f.score.toString(Qt::ISODate));
            QCOMPARE(row[col("inicio_real")], start.toString(Qt::ISODate));
            QVERIFY(qAbs(row[col("duracion_real")].toDouble() - start.secsTo(f.score) / 60.0) <
                    0.051);
            QCOMPARE(row[col("medida")], i == 0 ? QStringLiteral("0") : QStringLiteral("1"));
            for (int ahead : {15, 30, 60}) {
                const auto d = delayAt(start.addSecs(-60 * ahead));
                QCOMPARE(row[col(ahead == 15   ? "corregida_15"
                                 : ahead == 30 ? "corregida_30"
                                               : "corregida_60")],
                         d ? scheduled.addSecs(60 * *d).toString(u"HH:mm") : QString());
            }
        }
    }

    // Where a round began and whether its length counts, two rounds at a time.
    void inference_data() {
        QTest::addColumn<QTime>("firstScheduled");
        QTest::addColumn<QTime>("firstSeen");
        QTest::addColumn<QTime>("scheduled");
        QTest::addColumn<QString>("flags"); // s: opens a session, b: follows a break
        QTest::addColumn<QDateTime>("seen");
        QTest::addColumn<QDateTime>("outageEnd"); // invalid: none
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<bool>("measured");

        const QDateTime none;
        auto at = [](int h, int m, int day = 0) {
            return QDateTime(kDay.addDays(day), QTime(h, m));
        };
        QTest::newRow("the previous round's first score")
            << QTime(10, 0) << QTime(10, 10) << QTime(10, 5) << "" << at(10, 22) << none
            << at(10, 10) << true;
        QTest::newRow("a session opened after a long wait")
            << QTime(10, 0) << QTime(10, 10) << QTime(11, 0) << "s" << at(11, 12) << none
            << at(11, 0) << true;
        QTest::newRow("not an opener: no wait counted")
            << QTime(10, 0) << QTime(10, 10) << QTime(11, 0) << "" << at(11, 12) << none
            << at(10, 10) << true;
        QTest::newRow("a break that ended before the score")
            << QTime(10, 0) << QTime(10, 10) << QTime(10, 5) << "b" << at(10, 20) << none
            << at(10, 10) << true;
        QTest::newRow("a break that ended later")
            << QTime(10, 0) << QTime(10, 10) << QTime(10, 30) << "b" << at(10, 41) << none
            << at(10, 30) << true;
        QTest::newRow("across midnight") << QTime(23, 40) << QTime(23, 58) << QTime(23, 55) << ""
                                         << at(0, 12, 1) << none << at(23, 58) << true;
        QTest::newRow("an opener after midnight")
            << QTime(23, 40) << QTime(23, 58) << QTime(0, 5) << "s" << at(0, 17, 1) << none
            << at(0, 5, 1) << true;
        QTest::newRow("seen leaving together") << QTime(10, 0) << QTime(10, 10) << QTime(10, 5)
                                               << "" << at(10, 10) << none << at(10, 10) << false;
        QTest::newRow("an outage within") << QTime(10, 0) << QTime(10, 10) << QTime(10, 5) << ""
                                          << at(10, 30) << at(10, 25) << at(10, 10) << false;
    }
    void inference() {
        QFETCH(QTime, firstScheduled);
        QFETCH(QTime, firstSeen);
        QFETCH(QTime, scheduled);
        QFETCH(QString, flags);
        QFETCH(QDateTime, seen);
        QFETCH(QDateTime, outageEnd);
        QFETCH(QDateTime, start);
        QFETCH(bool, measured);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        {
            Recorder recorder(path);
            recorder.refreshed(
                seenAt(QDateTime(kDay, firstSeen), 0, 0, {roundAt(1, firstScheduled)}));
            if (outageEnd.isValid()) {
                recorder.outage({outageEnd.addSecs(-300), 0}, true);
                recorder.outage({outageEnd, 0}, false);
            }
            RoundSeen r = roundAt(2, scheduled);
            r.opensSession = flags.contains(u's');
            r.followsBreak = flags.contains(u'b');
            recorder.refreshed(seenAt(seen, 0, 0, {r}));
        }
        const Contents contents = readBack(path);
        QCOMPARE(contents.sections.size(), 1);
        const QList<report::RoundRow> rows = report::roundRows(contents.sections.first());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].start.toString(u"yyyy-MM-dd HH:mm"), start.toString(u"yyyy-MM-dd HH:mm"));
        QCOMPARE(rows[1].lengthMinutes, start.secsTo(seen) / 60.0);
        QCOMPARE(rows[1].measured, measured);
        QVERIFY(qAbs(rows[1].scheduled.secsTo(rows[1].start)) < 12 * 3600);
    }

    // The timing columns: per letter and kind, the median of what was measured less the
    // scoring minute, per heat for the elimination rounds, and the statement to apply it.
    void columnSuggestions_data() {
        QTest::addColumn<QString>("competition");
        QTest::addColumn<QString>("update"); // empty: no statement
        QTest::newRow("a numeric code")
            << "7"
            << "UPDATE competiciones SET ElimB = 5, FinalB = 12 WHERE codigo = 7;";
        QTest::newRow("a code that is not a number") << "7 OR 1=1"
                                                     << "";
    }
    void columnSuggestions() {
        QFETCH(QString, competition);
        QFETCH(QString, update);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        {
            Recorder recorder(path);
            QDateTime now(kDay, QTime(9, 0));
            recorder.refreshed(seenAt(now, 0, 0, {}, competition));
            qint16 categoria = 1;
            // Finals of 10, 11 and 15 minutes to the first score; one elimination round of 3
            // heats that took 16.
            for (int minutes : {10, 11, 15}) {
                RoundSeen final = roundAt(categoria++, now.time(), 12);
                final.fase = 1;
                now = now.addSecs(60 * minutes);
                recorder.refreshed(seenAt(now, 0, 0, {final}, competition));
            }
            RoundSeen heats = roundAt(categoria, now.time(), 4);
            heats.heats = 3;
            heats.minutes = 12;
            now = now.addSecs(60 * 16);
            recorder.refreshed(seenAt(now, 0, 0, {heats}, competition));
        }
        const Contents contents = readBack(path);
        const QList<report::RoundRow> rows = report::roundRows(contents.sections.first());
        const QList<report::ColumnRow> columns = report::columnRows(rows);
        QCOMPARE(columns.size(), 2);
        QCOMPARE(columns[0].column, QStringLiteral("ElimB"));
        QCOMPARE(columns[0].suggested, 5);
        QCOMPARE(columns[1].column, QStringLiteral("FinalB"));
        QCOMPARE(columns[1].measured.count, 2); // the first final has no measured start
        QCOMPARE(columns[1].measured.median, 12.0);
        QCOMPARE(columns[1].timetable, QList<qint16>{12});

        const QString html = QString::fromUtf8(report::htmlReport(contents, {}));
        if (update.isEmpty())
            QVERIFY(!html.contains(QStringLiteral("UPDATE")));
        else
            QVERIFY2(html.contains(update), qPrintable(update));
    }

    void spread() {
        const report::Spread s = report::spreadOf({7, 1, 3, 9, 5, 2, 4, 10, 6, 8});
        QCOMPARE(s.count, 10);
        QCOMPARE(s.median, 5.5);
        QCOMPARE(s.p90, 9.1);
        QCOMPARE(s.min, 1.0);
        QCOMPARE(s.max, 10.0);
        QCOMPARE(report::spreadOf({}).count, 0);
    }

    // A day without a finished round still makes a report and an export of its header alone.
    void emptyDay() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        {
            Recorder recorder(path);
            recorder.programStarted({{QDateTime(kDay, QTime(9, 0)), 0},
                                     QStringLiteral("tarvelo"),
                                     QStringLiteral("1"),
                                     QStringLiteral("7"),
                                     {}});
            recorder.refreshed(seenAt(QDateTime(kDay, QTime(9, 1)), 4, 4));
        }
        const Contents contents = readBack(path);
        QCOMPARE(parseCsv(csvOf(contents)).size(), 1);
        const QString html = QString::fromUtf8(report::htmlReport(contents, {}));
        QVERIFY(html.contains(QStringLiteral("No se terminó ninguna ronda")));
        QVERIFY(html.contains(QStringLiteral("class=\"grafico-retraso\"")));
        QVERIFY(!html.contains(QStringLiteral("class=\"marca-ronda\"")));
    }

    // The command: a good journal gives both files; a bad one, or a bad command line, gives a
    // message and an exit code and leaves whatever stood at the output path as it was.
    void command_data() {
        QTest::addColumn<QString>("journal"); // good, missing, corrupt
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("words");
        const QStringList both{QStringLiteral("--csv"), QStringLiteral("OUT.csv"),
                               QStringLiteral("--html"), QStringLiteral("OUT.html"),
                               QStringLiteral("JOURNAL")};
        QTest::newRow("good") << "good" << both << 0 << "";
        QTest::newRow("missing journal") << "missing" << both << 1 << "no existe";
        QTest::newRow("corrupt journal") << "corrupt" << both << 1 << "dañado";
        QTest::newRow("no report asked")
            << "good" << QStringList{QStringLiteral("JOURNAL")} << 2 << "Uso";
        QTest::newRow("a file missing")
            << "good" << QStringList{QStringLiteral("JOURNAL"), QStringLiteral("--csv")} << 2
            << "falta";
        QTest::newRow("a folder that is not there")
            << "good"
            << QStringList{QStringLiteral("--csv"), QStringLiteral("no/OUT.csv"),
                           QStringLiteral("JOURNAL")}
            << 3 << "no se pudo escribir";
    }
    void command() {
        QFETCH(QString, journal);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        if (journal == u"good") {
            Recorder recorder(path);
            recorder.refreshed(seenAt(QDateTime(kDay, QTime(9, 0)), 0, 0));
            recorder.refreshed(
                seenAt(QDateTime(kDay, QTime(9, 12)), 0, 1, {roundAt(1, QTime(9, 0))}));
        } else if (journal == u"corrupt") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("SQLite format 3");
            file.write(QByteArray(4096, '\x7f'));
        }
        for (const char* name : {"OUT.csv", "OUT.html"}) {
            QFile old(dir.filePath(QLatin1StringView(name)));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        for (QString& a : args) {
            if (a == u"JOURNAL")
                a = path;
            else if (a.contains(u"OUT"))
                a = dir.filePath(a);
        }
        QString errors;
        QCOMPARE(runCommand(args, &errors), exitCode);
        QVERIFY2(errors.contains(words), qPrintable(errors));
        for (const char* name : {"OUT.csv", "OUT.html"}) {
            QFile out(dir.filePath(QLatin1StringView(name)));
            QVERIFY(out.open(QIODevice::ReadOnly));
            const QByteArray bytes = out.readAll();
            QCOMPARE(bytes == "old", exitCode != 0);
        }
        if (exitCode == 0) {
            QVERIFY(errors.isEmpty());
            QFile html(dir.filePath(QStringLiteral("OUT.html")));
            QVERIFY(html.open(QIODevice::ReadOnly));
            const QByteArray page = html.readAll();
            QVERIFY(page.endsWith("</html>\n"));
            QCOMPARE(page.count("class=\"marca-ronda\""), 1);
            QVERIFY(!page.contains("<script"));
            QVERIFY(!page.contains("http://") && !page.contains("https://"));
        }
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("OUT*")}).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
