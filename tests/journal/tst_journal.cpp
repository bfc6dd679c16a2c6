/*
 * Feeds Recorder with what a board would see, refresh by refresh, and checks what readJournal then
 * gets back from the SQLite file. Small helpers build the sightings, and others flatten the stored
 * records into short strings, so that one list comparison covers count, order and content. The
 * tests go through a whole day, a restart, the split into sections, files that cannot be used and
 * writes that fail for a while. The last one checks how chooseJournalPath picks the file. Where a
 * test starts a second Recorder on the same path, the first is destroyed before it, so whatever
 * carries over comes from the file.
 */
#include "journal/recorder.h"
#include "support/fixture.h"
#include "support/stderrcapture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvelo;
using namespace tarvelo::journal;

namespace {

const QDate kDay(2026, 5, 9);

// The second value is the resolution of the sighting in milliseconds, read back as resolutionMs in
// dayReadBack.
Seen at(int h, int m, QDate date = kDay) {
    return {QDateTime(date, QTime(h, m)), 15000};
}

// Only category, phase and time vary between tests; the other figures are fixed and agree with
// each other: 26 couples at 12 per heat need 3 heats, and 3 heats of 5 minutes make 15.
RoundSeen round(qint16 categoria, qint16 fase, QTime hora) {
    RoundSeen r;
    r.categoria = categoria;
    r.fase = fase;
    r.hora = hora;
    r.grupo = QStringLiteral("Categoría %1").arg(categoria);
    r.faseTexto = fase == 1 ? QStringLiteral("Final") : QStringLiteral("Ronda %1").arg(fase);
    r.letter = QStringLiteral("B");
    r.columnMinutes = 5;
    r.couples = 26;
    r.couplesPerHeat = 12;
    r.heats = 3;
    r.minutes = 15;
    return r;
}

// With no finished rounds this is a refresh that only reads the delay. Source and cause keep their
// defaults, and a test that needs others sets them on the result.
RefreshSeen refresh(Seen seen, qint16 before, qint16 after, QList<RoundSeen> finished = {},
                    QString competition = QStringLiteral("7")) {
    RefreshSeen r;
    r.seen = seen;
    r.competition = std::move(competition);
    r.delayBefore = before;
    r.delayAfter = after;
    r.finished = std::move(finished);
    return r;
}

// An unreadable file gives empty Contents after a warning with the reason, so a size check in the
// caller fails with its explanation printed before it.
Contents read(const QString& path) {
    QString error;
    const auto contents = readJournal(path, &error);
    if (!contents)
        qWarning("%s", qPrintable(error));
    return contents.value_or(Contents{});
}

// One string per change, as "3>8 sesion": the delay before, the delay after and the name of the
// cause.
QStringList causes(const Section& s) {
    QStringList out;
    for (const DelayRecord& d : s.delays)
        out << QStringLiteral("%1>%2 %3").arg(d.before).arg(d.after).arg(causeName(d.cause));
    return out;
}

QStringList kinds(const Section& s) {
    QStringList out;
    for (const EventRecord& e : s.events)
        out << kindName(e.kind);
    return out;
}

// "4/3 09:40 8>12" is category 4, phase 3, seen at 09:40, with the delay going from 8 to 12. The
// time is that of the sighting, not the round's own hora.
QStringList rounds(const Section& s) {
    QStringList out;
    for (const RoundRecord& r : s.rounds)
        out << QStringLiteral("%1/%2 %3 %4>%5")
                   .arg(r.round.categoria)
                   .arg(r.round.fase)
                   .arg(r.seen.at.toString(u"HH:mm"))
                   .arg(r.delayBefore)
                   .arg(r.delayAfter);
    return out;
}

} // namespace

class TestJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A day as the board sees it, read back whole: the rounds with their estimate and delays,
    // every change of the delay with its cause, the outage and the program's start and stop.
    void dayReadBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        {
            // The block destroys the recorder before the file is read back.
            Recorder recorder(path);
            QVERIFY(recorder.isRecording());
            recorder.programStarted({at(9, 0),
                                     QStringLiteral("tarvelo"),
                                     QStringLiteral("1.2"),
                                     QStringLiteral("7"),
                                     {{QStringLiteral("Diario"), path}}});
            // The first refresh of a section stores the delay it finds as a change from 0, here
            // "0>3 inicial", although before and after are both 3. It also gives the first
            // "origen" event.
            recorder.refreshed(refresh(at(9, 1), 3, 3));
            recorder.refreshed(refresh(at(9, 2), 3, 3)); // nothing new: nothing written
            // The delay goes from 3 to 8 with no finished round, so the cause is set explicitly;
            // the refresh at 09:40 has a finished round and is stored as "ronda" without that.
            RefreshSeen late = refresh(at(9, 20), 3, 8);
            late.cause = DelayCause::LateSessionStart;
            recorder.refreshed(late);
            recorder.refreshed(refresh(at(9, 40), 8, 12, {round(4, 3, QTime(9, 15))}));
            // The last refresh left 12 and this one finds 20. That gap is stored as "12>20 fuera";
            // the step from 20 to 20 adds nothing.
            recorder.refreshed(refresh(at(9, 50), 20, 20)); // set by hand meanwhile
            recorder.outage(at(10, 0), true);
            recorder.outage(at(10, 5), false);
            // Only the source differs from the refresh before, so this adds a second "origen"
            // event and no delay record.
            RefreshSeen generated = refresh(at(10, 6), 20, 20);
            generated.source = ScheduleSource::Generated;
            recorder.refreshed(generated);
            recorder.programStopped(at(10, 30));
        }
        const Contents contents = read(path);
        QCOMPARE(contents.version, kFormatVersion);
        QCOMPARE(contents.sections.size(), 1);
        const Section& s = contents.sections.first();
        QCOMPARE(s.competition, QStringLiteral("7"));
        QCOMPARE(s.date, kDay);
        // Six refreshes leave four records: those at 09:02 and 10:06 found the delay as it was and
        // did not change it.
        QCOMPARE(causes(s),
                 (QStringList{QStringLiteral("0>3 inicial"), QStringLiteral("3>8 sesion"),
                              QStringLiteral("8>12 ronda"), QStringLiteral("12>20 fuera")}));
        // The start was reported before any refresh, yet it belongs to the same section as the
        // refreshes that follow.
        QCOMPARE(kinds(s), (QStringList{QStringLiteral("arranque"), QStringLiteral("origen"),
                                        QStringLiteral("corte-inicio"), QStringLiteral("corte-fin"),
                                        QStringLiteral("origen"), QStringLiteral("parada")}));
        QCOMPARE(s.events.first().detail, QStringLiteral("Diario=") + path);
        QCOMPARE(rounds(s), QStringList{QStringLiteral("4/3 09:40 8>12")});
        const RoundRecord& r = s.rounds.first();
        QCOMPARE(r.seen.resolutionMs, 15000);
        QCOMPARE(r.round.hora, QTime(9, 15));
        QCOMPARE(r.round.letter, QStringLiteral("B"));
        QCOMPARE(r.round.couples, 26);
        QCOMPARE(r.round.heats, 3);
        QCOMPARE(r.round.minutes, 15);

        // WAL mode is kept in the database file itself, so a separate connection, opened after the
        // recorder is gone, can still see it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("w"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery mode(QStringLiteral("PRAGMA journal_mode"), db);
        QVERIFY(mode.next());
        QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
    }

    // Started again (after a stop or a kill), the board goes on with the same section: a round
    // seen again by the refresh that was in flight, or scored twice, is kept once, and the
    // delay it found is not taken for a new reading.
    void restartGoesOn() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        const RoundSeen a = round(1, 3, QTime(9, 0));
        const RoundSeen b = round(2, 3, QTime(9, 15));
        const RoundSeen c = round(3, 1, QTime(9, 30));
        {
            Recorder first(path);
            // This one refresh gives two delay records: the 0 it found, as "0>0 inicial", and the
            // move to 2 made by round a.
            first.refreshed(refresh(at(9, 14), 0, 2, {a}));
            first.refreshed(refresh(at(9, 31), 2, 4, {b}));
        } // no stop recorded: as after a kill
        {
            Recorder again(path);
            again.programStarted({at(9, 35),
                                  QStringLiteral("tarvelo"),
                                  QStringLiteral("1.2"),
                                  QStringLiteral("7"),
                                  {}});
            // Round b is already stored and the delay of 4 is the last one known, so nothing is
            // added.
            again.refreshed(refresh(at(9, 36), 4, 4, {b}));
            // The same round twice within one refresh is stored once, with the delay going from 4
            // to 5.
            again.refreshed(refresh(at(9, 50), 4, 5, {c, c}));
            again.refreshed(refresh(at(9, 51), 5, 5, {c}));
        }
        const Contents contents = read(path);
        QCOMPARE(contents.sections.size(), 1);
        const Section& s = contents.sections.first();
        QCOMPARE(rounds(s),
                 (QStringList{QStringLiteral("1/3 09:14 0>2"), QStringLiteral("2/3 09:31 2>4"),
                              QStringLiteral("3/1 09:50 4>5")}));
        // There is a single "inicial": the second recorder found the section in the file and went
        // on with it instead of taking a first reading again.
        QCOMPARE(causes(s),
                 (QStringList{QStringLiteral("0>0 inicial"), QStringLiteral("0>2 ronda"),
                              QStringLiteral("2>4 ronda"), QStringLiteral("4>5 ronda")}));
    }

    // A competition day is its code and the date it began: a night past midnight stays in it,
    // the next morning or another competition starts a new one.
    void sections_data() {
        // Each row gives the moment and competition of a refresh made after a restart, the
        // sections expected then, as code and start date, and the events of the last section when
        // a new one begins.
        QTest::addColumn<QDateTime>("second");
        QTest::addColumn<QString>("competition");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("lastEvents");

        const QStringList none;
        QTest::newRow("later the same day") << QDateTime(kDay, QTime(22, 0)) << "7"
                                            << QStringList{QStringLiteral("7 2026-05-09")} << none;
        QTest::newRow("past midnight") << QDateTime(kDay.addDays(1), QTime(0, 40)) << "7"
                                       << QStringList{QStringLiteral("7 2026-05-09")} << none;
        QTest::newRow("the next morning")
            << QDateTime(kDay.addDays(1), QTime(9, 0)) << "7"
            << QStringList{QStringLiteral("7 2026-05-09"), QStringLiteral("7 2026-05-10")}
            << QStringList{QStringLiteral("origen")};
        // A change of code on the same date is enough for a new section, and it is noted by
        // "codigo" ahead of the usual "origen".
        QTest::newRow("another competition")
            << QDateTime(kDay, QTime(21, 0)) << "8"
            << QStringList{QStringLiteral("7 2026-05-09"), QStringLiteral("8 2026-05-09")}
            << QStringList{QStringLiteral("codigo"), QStringLiteral("origen")};
    }
    void sections() {
        QFETCH(QDateTime, second);
        QFETCH(QString, competition);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        {
            Recorder recorder(path);
            recorder.refreshed(refresh(at(20, 0), 0, 0, {round(1, 3, QTime(19, 50))}));
            recorder.refreshed(refresh(at(23, 50), 0, 0, {round(2, 3, QTime(23, 40))}));
        }
        {
            // A new recorder has no memory of the evening, so it must decide from the file whether
            // the section continues.
            Recorder recorder(path);
            recorder.refreshed(
                refresh({second, 15000}, 0, 0, {round(1, 3, QTime(9, 0))}, competition));
        }
        const Contents contents = read(path);
        QStringList sections;
        for (const Section& s : contents.sections)
            sections << s.competition + QLatin1Char(' ') + s.date.toString(Qt::ISODate);
        QTEST(sections, "sections");
        // The round of the first section is the second's own when a new one began, else a
        // round already seen that day.
        const Section& last = contents.sections.last();
        // Round 1/3 comes back with hora 09:00 instead of 19:50 and still counts as seen, so
        // within a section category and phase identify a round, not its time. A continued section
        // therefore stays at 2 rounds, and a new one holds just this one.
        QCOMPARE(last.rounds.size(), contents.sections.size() == 1 ? 2 : 1);
        if (contents.sections.size() > 1) {
            QTEST(kinds(last), "lastEvents");
            // A new section takes its own initial reading, even when the delay is the same as in
            // the section before.
            QCOMPARE(causes(last), QStringList{QStringLiteral("0>0 inicial")});
        }
    }

    // Whatever stands in the way, one message naming the file, and the program goes on without
    // a journal; a file it cannot use is left as it was.
    void unusableFile_data() {
        // "kind" selects how unusableFile prepares the path, and "words" is a piece of the message
        // expected for it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::newRow("folder missing") << "folder"
                                        << "la carpeta no existe";
        QTest::newRow("locked") << "locked"
                                << "bloqueado";
        QTest::newRow("newer version") << "newer"
                                       << "otra versión";
        QTest::newRow("corrupt") << "corrupt"
                                 << "dañado";
        QTest::newRow("a competition database") << "competition"
                                                << "no es un diario";
    }
    void unusableFile() {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        // Supplies a real database of another sort, used by the "competition" kind.
        test::Fixture competition;
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        // Stays invalid for the kinds that need no second connection; the cleanup at the end
        // relies on that.
        QSqlDatabase holder;
        if (kind == u"folder") {
            path = dir.filePath(QStringLiteral("no/diario.sqlite"));
        } else if (kind == u"corrupt") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        } else if (kind == u"competition") {
            path = competition.path();
        } else {
            { Recorder make(path); }
            // The short-lived Recorder above has left a proper journal at this path; this
            // connection then locks it or changes its version.
            holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("h"));
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            if (kind == u"locked") {
                // The transaction stays open until the cleanup, so the lock holds through every
                // call on the recorder.
                QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            } else {
                QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 99")));
                // An active query could keep the connection from closing completely.
                q.finish();
                holder.close(); // its last checkpoint done before the file is compared
            }
        }
        // Taken before the recorder touches the path. With the folder missing there is nothing to
        // open, and the comparison at the end is skipped as well.
        QFile original(path);
        const QByteArray before = original.open(QIODevice::ReadOnly) ? original.readAll() : "";
        original.close();

        // Capturing starts before the recorder is made, so a message printed by its constructor is
        // caught too.
        test::StderrCapture err;
        Recorder recorder(path);
        // Calls on a recorder that is not recording must do no harm and print nothing more: one
        // line is expected for all of them together.
        recorder.refreshed(refresh(at(9, 0), 0, 4, {round(1, 3, QTime(8, 50))}));
        recorder.programStopped(at(9, 5));
        QVERIFY(!recorder.isRecording());
        QVERIFY2(recorder.openError().contains(words), qPrintable(recorder.openError()));
        // Named as the system writes paths (backslashes on Windows).
        QVERIFY(recorder.openError().contains(QDir::toNativeSeparators(path)));
        const QStringList lines = err.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QDir::toNativeSeparators(path)));
        // A locked journal is still a valid one, and in WAL mode a writer does not block readers,
        // so readJournal is not expected to refuse it.
        if (kind != u"locked") {
            QString error;
            QVERIFY(!readJournal(path, &error));
            QVERIFY(error.contains(QDir::toNativeSeparators(path)));
        }
        // The "newer" connection is already closed and has nothing to roll back. The handle is
        // emptied before removeDatabase, because Qt warns about a connection still in use while a
        // QSqlDatabase refers to it.
        if (holder.isValid()) {
            if (holder.isOpen())
                QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("h"));
        }
        if (original.open(QIODevice::ReadOnly))
            QCOMPARE(original.readAll(), before);
    }

    // Appends that fail leave one line when they start and one when appending works again.
    void failedWritesAreOneReport() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        Recorder recorder(path);
        // Written before the lock is taken, so the recorder is open and working when the failures
        // begin; a lock from the start is the case in unusableFile.
        recorder.refreshed(refresh(at(9, 0), 0, 0));

        QSqlDatabase holder =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("f"));
        holder.setDatabaseName(path);
        QVERIFY(holder.open());
        // The transaction belongs to the connection, so it outlives this temporary query and
        // blocks writes until the ROLLBACK.
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        test::StderrCapture err;
        // Three different rounds, so none could be passed over as already seen: each refresh is
        // one lost append.
        for (int m = 1; m <= 3; ++m)
            recorder.refreshed(refresh(at(9, m), 0, 0, {round(qint16(m), 3, QTime(9, 0))}));
        QCOMPARE(recorder.lostAppends(), 3);
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("ROLLBACK")));
        // The first append that works sets the count back to 0 and prints the second line, which
        // tells how many were lost.
        recorder.refreshed(refresh(at(9, 5), 0, 2, {round(5, 3, QTime(9, 0))}));
        QCOMPARE(recorder.lostAppends(), 0);

        const QStringList lines = err.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains(QStringLiteral("no se puede escribir")));
        QVERIFY(lines[1].contains(QStringLiteral("3 anotaciones perdidas")));
        // Only round 5/3 is there: the three lost rounds are not written later.
        QCOMPARE(read(path).sections.first().rounds.size(), 1);
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("f"));
    }

    void whereTheJournalIsKept_data() {
        QTest::addColumn<bool>("optionGiven");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("expected"); // relative to the working directory; "": none
        QTest::newRow("the default")
            << false << QString() << QString() << QStringLiteral("defecto.sqlite");
        // Spaces around the name in the profile are dropped.
        QTest::newRow("the profile names it")
            << false << QString() << QStringLiteral(" diario.sqlite ")
            << QStringLiteral("diario.sqlite");
        // The word is accepted with a capital, and it means no journal rather than a file called
        // "No".
        QTest::newRow("the profile says no")
            << false << QString() << QStringLiteral("No") << QString();
        QTest::newRow("the option wins") << true << QStringLiteral("otro.sqlite")
                                         << QStringLiteral("no") << QStringLiteral("otro.sqlite");
        // An option that is given but empty turns the journal off even though the profile names a
        // file. This is why the option needs a flag besides its text.
        QTest::newRow("an empty option: none")
            << true << QString() << QStringLiteral("diario.sqlite") << QString();
    }
    void whereTheJournalIsKept() {
        QFETCH(bool, optionGiven);
        QFETCH(QString, option);
        QFETCH(QString, profile);
        QFETCH(QString, expected);
        // nullopt stands for an option that was not given, which an empty string could not
        // express.
        const QString path =
            journal::chooseJournalPath(optionGiven ? std::optional<QString>(option) : std::nullopt,
                                       profile, QStringLiteral("defecto.sqlite"));
        // Relative names are resolved against the working directory. The empty result is compared
        // as it is, since absoluteFilePath would turn it into the directory itself.
        QCOMPARE(path, expected.isEmpty() ? QString() : QDir::current().absoluteFilePath(expected));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
