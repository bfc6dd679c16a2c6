#include "diag/steptrace.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvelo;

class TestStepTrace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The measuring scripts read steps as bare numbers and spans as "letter end length cpu", all
    // on one clock that only moves forward.
    void stepsAndSpansShareOneClock() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trace"));
        {
            StepTrace trace(path);
            QVERIFY(trace.isOpen());
            trace.step();
            {
                const StepTrace::Span span(&trace, 't');
                QTest::qSleep(2);
                trace.step();
            }
            const StepTrace::Span nothing(nullptr, 'a'); // no trace: nothing written
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 4); // three lines and the empty rest after the last newline
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]+$"))
                    .match(QString::fromLatin1(lines[0]))
                    .hasMatch());
        const qint64 secondStep = lines[1].toLongLong();
        const QList<QByteArray> span = lines[2].split(' ');
        QCOMPARE(span.size(), 4);
        QCOMPARE(span[0], QByteArray("t"));
        const qint64 end = span[1].toLongLong();
        const qint64 length = span[2].toLongLong();
        const qint64 cpu = span[3].toLongLong();
        QVERIFY(lines[0].toLongLong() < secondStep && secondStep <= end);
        QVERIFY2(length >= 2'000'000 && end - length <= secondStep, lines[2].constData());
        // The span slept most of its length: its thread's processor time is far less.
        if (StepTrace::threadCpu() >= 0)
            QVERIFY2(cpu >= 0 && cpu < length / 2, lines[2].constData());
        else
            QCOMPARE(cpu, length);
    }

    void aTraceThatCannotBeWrittenRecordsNothing() {
        QTemporaryDir dir;
        StepTrace trace(dir.filePath(QStringLiteral("no/such/folder/trace")));
        QVERIFY(!trace.isOpen());
        trace.step();
        trace.span('t', 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("no/such/folder/trace"))));
    }
};

QTEST_GUILESS_MAIN(TestStepTrace)
#include "tst_steptrace.moc"
