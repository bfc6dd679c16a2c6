#include "data/profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvelo;

class TestProfile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString write(const QByteArray& contents) {
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("Sarmelanto.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the profile");
        file.write(contents);
        return path;
    }
    QString read(const QString& path) {
        return profile::readString(path, profile::kSection, profile::kKey);
    }

private Q_SLOTS:
    void readsTheDataBaseEntry_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("[Sarmelanto]\nDataBase=/srv/comp.db\n")
                               << QStringLiteral("/srv/comp.db");
        QTest::newRow("any case, blanks, CR LF")
            << QByteArray("[ sarmelANTO ]\r\n  database  =  /srv/comp.db  \r\n")
            << QStringLiteral("/srv/comp.db");
        QTest::newRow("quotes removed") << QByteArray("[Sarmelanto]\nDataBase=\"/srv/a b.db\"\n")
                                        << QStringLiteral("/srv/a b.db");
        QTest::newRow("a lone quote stays")
            << QByteArray("[Sarmelanto]\nDataBase=\"/x.db\n") << QStringLiteral("\"/x.db");
        QTest::newRow("other sections and comments")
            << QByteArray("; board\n[Otra]\nDataBase=/wrong.db\n[Sarmelanto]\nClave=1\n"
                          "DataBase=/right.db\n")
            << QStringLiteral("/right.db");
        QTest::newRow("first key wins")
            << QByteArray("[Sarmelanto]\nDataBase=/a\nDataBase=/b\n") << QStringLiteral("/a");
        QTest::newRow("UTF-8 path") << QByteArray("[Sarmelanto]\nDataBase=/srv/competición.db\n")
                                    << QStringLiteral("/srv/competición.db");
        QTest::newRow("Windows code page path")
            << QByteArray("[Sarmelanto]\nDataBase=/srv/competici\xF3n.db\n")
            << QStringLiteral("/srv/competición.db");
        QTest::newRow("missing section") << QByteArray("[Otra]\nDataBase=/x.db\n") << QString();
        QTest::newRow("key in a later section only")
            << QByteArray("[Sarmelanto]\nOtra=1\n[Otra]\nDataBase=/x.db\n") << QString();
        QTest::newRow("missing key") << QByteArray("[Sarmelanto]\nData=/x.db\n") << QString();
        QTest::newRow("empty value") << QByteArray("[Sarmelanto]\nDataBase=\n") << QString();
        QTest::newRow("empty quotes") << QByteArray("[Sarmelanto]\nDataBase=\"\"\n") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        const QString notepad =
            QStringLiteral("[Sarmelanto]\r\nDataBase=C:\\Competición\\a.mdb\r\n");
        QByteArray utf16le("\xFF\xFE");
        QByteArray utf16be("\xFE\xFF");
        for (const QChar c : notepad) {
            utf16le += char(c.unicode() & 0xFF);
            utf16le += char(c.unicode() >> 8);
            utf16be += char(c.unicode() >> 8);
            utf16be += char(c.unicode() & 0xFF);
        }
        QTest::newRow("UTF-16 little-endian with its mark")
            << utf16le << QStringLiteral("C:\\Competición\\a.mdb");
        QTest::newRow("UTF-16 big-endian with its mark")
            << utf16be << QStringLiteral("C:\\Competición\\a.mdb");
        QTest::newRow("UTF-8 with its mark")
            << QByteArray("\xEF\xBB\xBF[Sarmelanto]\nDataBase=/x.db\n") << QStringLiteral("/x.db");
        QTest::newRow("lines ended by CR alone")
            << QByteArray("[Otra]\rDataBase=/wrong.db\r[Sarmelanto]\rDataBase=/x.db\r")
            << QStringLiteral("/x.db");
    }
    void readsTheDataBaseEntry() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        QCOMPARE(read(write(contents)), expected);
    }

    void longValuesAreCutTo254Characters() {
        const QString longPath = QStringLiteral("/") + QString(300, QLatin1Char('a'));
        const QString value = read(write("[Sarmelanto]\nDataBase=" + longPath.toUtf8() + "\n"));
        QCOMPARE(value.size(), 254);
        QCOMPARE(value, longPath.left(254));
    }

    void missingFileReadsEmpty() {
        QCOMPARE(read(QDir(m_dir.path()).filePath(QStringLiteral("none.ini"))), QString());
    }

    void lookedUpInOneSystemDirectory() {
        QCOMPARE(profile::directoryFor(QString()), QStringLiteral("/etc"));
        QCOMPARE(profile::directoryFor(m_dir.path()), m_dir.path());
        // The program's own lookup reads the variable (the end-to-end tests set it for the
        // executables they start).
        QVERIFY(profile::filePath().endsWith(QStringLiteral("/Sarmelanto.ini")));
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
