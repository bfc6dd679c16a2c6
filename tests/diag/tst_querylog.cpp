/*
 * Runs the query log's two functions, EscribirFichero and deleteLog, on real files in one
 * temporary directory that lives as long as the test object. The tests share the path from
 * logPath, so init clears it before each of them. Results are compared as raw bytes, which pins
 * line ends and encoding exactly.
 */
#include "diag/querylog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvelo;

class TestQueryLog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString logPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("Tarvelo.log")); }
    // The marker text keeps a missing file apart from an empty one in a failed comparison.
    QByteArray logBytes() const {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

private Q_SLOTS:
    // QtTest calls this before each data row too; without it a row would append to the entry of
    // the row before.
    void init() { QFile::remove(logPath()); }

    void entriesAreAppendedWithTwoLineEnds_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one entry")
            << QStringList{QStringLiteral("SELECT 1")} << QByteArray("SELECT 1\r\n\r\n");
        QTest::newRow("empty text is four line-end bytes")
            << QStringList{QString()} << QByteArray("\r\n\r\n");
        QTest::newRow("two entries in order")
            << QStringList{QStringLiteral("A"), QStringLiteral("B")}
            << QByteArray("A\r\n\r\nB\r\n\r\n");
        QTest::newRow("own line breaks kept")
            << QStringList{QStringLiteral("a\nb\r\nc")} << QByteArray("a\nb\r\nc\r\n\r\n");
        // á, €, — and ñ become E1, 80, 97 and F1; 漢 has no Windows-1252 code and becomes "?". The
        // literal is split after \xE1 because the "c" that follows is a hex digit and would join
        // the escape.
        QTest::newRow("Windows-1252 bytes") << QStringList{QStringLiteral("Práctica €—ñ 漢")}
                                            << QByteArray("Pr\xE1"
                                                          "ctica \x80\x97\xF1 ?\r\n\r\n");
    }
    void entriesAreAppendedWithTwoLineEnds() {
        QFETCH(QStringList, texts);
        QFETCH(QByteArray, expected);
        for (const QString& text : texts)
            EscribirFichero(text, logPath());
        QCOMPARE(logBytes(), expected);
    }

    void appendsToAnExistingLog() {
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\r\n");
        // Closed first, so the old bytes are on disk before the append.
        file.close();
        EscribirFichero(QStringLiteral("new"), logPath());
        QCOMPARE(logBytes(), QByteArray("old\r\nnew\r\n\r\n"));
    }

    void anUnwritableLogIsSilentlyLost() {
        // A directory where the file should be: the entry cannot be written, nothing throws.
        const QString blocked = QDir(m_dir.path()).filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked));
        EscribirFichero(QStringLiteral("SELECT 1"), blocked);
        EscribirFichero(QStringLiteral("SELECT 1"),
                        QStringLiteral("/nonexistent-dir/for/sure/Tarvelo.log"));
        QVERIFY(QFileInfo(blocked).isDir());
    }

    void deletingTheLogIgnoresFailures() {
        deleteLog(logPath()); // no file: nothing happens
        EscribirFichero(QStringLiteral("x"), logPath());
        QVERIFY(QFile::exists(logPath()));
        deleteLog(logPath());
        QVERIFY(!QFile::exists(logPath()));
        // A write after the deletion creates the file again, without the earlier "x".
        EscribirFichero(QStringLiteral("first"), logPath());
        QCOMPARE(logBytes(), QByteArray("first\r\n\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestQueryLog)
#include "tst_querylog.moc"
