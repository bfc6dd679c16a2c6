/*
 * Writes small journals with a Recorder into a temporary directory and checks the history JSON
 * that comes out of them. One test reads the finished file back with readJournal and hands its
 * section to historiaBody; the other lets a HistoryWatcher poll the file while it is being written
 * and collects the emitted bodies with a QSignalSpy. The events carry fixed dates and times, so
 * the expected minutes can be worked out by hand.
 */
#include "journal/recorder.h"
#include "support/stderrcapture.h"
#include "web/history.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvelo;
using namespace tarvelo::journal;

namespace {

const QDate kDay(2026, 5, 9);

RefreshSeen seenAt(QDateTime at, qint16 before, qint16 after, QList<RoundSeen> rounds = {},
                   QString competition = QStringLiteral("7")) {
    RefreshSeen r;
    r.seen = {at, 15000};
    r.competition = std::move(competition);
    r.delayBefore = before;
    r.delayAfter = after;
    r.finished = std::move(rounds);
    return r;
}

// The category doubles as the group's name, so two calls with different categories give rounds
// that can be told apart; phase and phase text stay the same.
RoundSeen roundAt(qint16 categoria, QTime hora) {
    RoundSeen r;
    r.categoria = categoria;
    r.fase = 1;
    r.hora = hora;
    r.grupo = QStringLiteral("Grupo %1").arg(categoria);
    r.faseTexto = QStringLiteral("Final");
    return r;
}

// Bytes that do not parse give an empty object and no error, and lookups on it return undefined
// values.
QJsonObject json(const web::Body& body) {
    return QJsonDocument::fromJson(body.bytes).object();
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The day so far: only the newest section, its minutes counted from its date (past 1440
    // after midnight), the outages paired, one still open at the end.
    void dayAcrossMidnight() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        {
            // The block destroys the Recorder before readJournal opens the file, so the checks see
            // what was left on disk.
            Recorder recorder(path);
            // Competition 6 on the evening before goes into an older section. Its round and its
            // delay of 9 must not show up in the answer.
            recorder.refreshed(seenAt(QDateTime(kDay.addDays(-1), QTime(20, 0)), 9, 9,
                                      {roundAt(9, QTime(19, 50))}, QStringLiteral("6")));
            // No finished round here, which is why three refreshes of competition 7 leave two
            // rondas.
            recorder.refreshed(seenAt(QDateTime(kDay, QTime(23, 0)), 0, 0));
            recorder.refreshed(
                seenAt(QDateTime(kDay, QTime(23, 50)), 0, 4, {roundAt(1, QTime(23, 40))}));
            recorder.outage({QDateTime(kDay, QTime(23, 55)), 0}, true);
            recorder.outage({QDateTime(kDay.addDays(1), QTime(0, 5)), 0}, false);
            recorder.refreshed(seenAt(QDateTime(kDay.addDays(1), QTime(0, 20)), 4, 7,
                                      {roundAt(2, QTime(23, 55))}));
            recorder.outage({QDateTime(kDay.addDays(1), QTime(0, 30)), 0}, true);
        }
        QString error;
        const auto contents = readJournal(path, &error, true);
        QVERIFY2(contents, qPrintable(error));
        QCOMPARE(contents->sections.size(), 1);
        const QJsonObject h = json(web::historiaBody(&contents->sections.first()));
        QCOMPARE(h.value(u"competicion").toString(), QStringLiteral("7"));
        const QJsonArray rondas = h.value(u"rondas").toArray();
        QCOMPARE(rondas.size(), 2);
        // Both fields come from the moment the round was seen, 00:20 on the next day, and not from
        // its scheduled 23:55.
        QCOMPARE(rondas[1].toObject().value(u"min").toDouble(), 1440.0 + 20);
        QCOMPARE(rondas[1].toObject().value(u"hora").toString(), QStringLiteral("00:20:00"));
        QCOMPARE(rondas[1].toObject().value(u"retraso").toInt(), 7);
        QList<int> retrasos;
        for (const QJsonValue& d : h.value(u"retrasos").toArray())
            retrasos << d.toObject().value(u"retraso").toInt();
        // The refreshes go 0 to 0, 0 to 4 and 4 to 7; the delay each one starts from is not listed
        // a second time.
        QCOMPARE(retrasos, (QList<int>{0, 4, 7}));
        const QJsonArray cortes = h.value(u"cortes").toArray();
        QCOMPARE(cortes.size(), 2);
        QCOMPARE(cortes[0].toObject().value(u"hasta").toObject().value(u"min").toDouble(), 1445.0);
        // An open outage has no hasta key at all; a null value would still count as contained.
        QVERIFY(!cortes[1].toObject().contains(u"hasta"));
    }

    // The watcher computes when the journal changed and only then; a journal it cannot read is
    // one line on standard error however often it polls, and an empty history meanwhile.
    void watcher() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
        // Nothing has created the file yet, so the first checks find no journal.
        web::HistoryWatcher watcher(path);
        QSignalSpy computed(&watcher, &web::HistoryWatcher::computed);
        {
            test::StderrCapture err;
            for (int i = 0; i < 3; ++i)
                watcher.check();
            QCOMPARE(err.text().count(QLatin1Char('\n')), 1);
            QVERIFY(err.text().contains(QDir::toNativeSeparators(path)));
        }
        QCOMPARE(computed.size(), 1);
        QVERIFY(json(computed.at(0).at(0).value<web::Body>()).value(u"rondas").toArray().isEmpty());

        // This Recorder stays alive to the end, so the watcher reads a file that is still open for
        // writing.
        Recorder recorder(path);
        recorder.refreshed(seenAt(QDateTime(kDay, QTime(10, 0)), 0, 2, {roundAt(1, QTime(9, 50))}));
        watcher.check();
        // With nothing written since the last check, this one must not emit: one signal before
        // plus one now makes 2.
        watcher.check();
        QCOMPARE(computed.size(), 2);
        recorder.refreshed(
            seenAt(QDateTime(kDay, QTime(10, 12)), 2, 3, {roundAt(2, QTime(10, 5))}));
        watcher.check();
        QCOMPARE(computed.size(), 3);
        // The body holds the whole day, the 10:00 round included, and not just what was added
        // since the last signal.
        const QJsonObject h = json(computed.at(2).at(0).value<web::Body>());
        QCOMPARE(h.value(u"rondas").toArray().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
