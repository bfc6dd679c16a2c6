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
    // Truncating lets the rows reuse one file name without leftovers from a longer earlier row.
    // The QFile is destroyed on return, which flushes and closes it before read() opens the path.
    QString write(const QByteArray& contents) {
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("Sarmelanto.ini"));
        QFile file(path);
        // QVERIFY returns without a value on failure, so it cannot be used in a function returning
        // QString; qFatal ends the run instead.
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
        // Section and key match in any case, and blanks are dropped inside the brackets and around
        // both key and value.
        QTest::newRow("any case, blanks, CR LF")
            << QByteArray("[ sarmelANTO ]\r\n  database  =  /srv/comp.db  \r\n")
            << QStringLiteral("/srv/comp.db");
        QTest::newRow("quotes removed") << QByteArray("[Sarmelanto]\nDataBase=\"/srv/a b.db\"\n")
                                        << QStringLiteral("/srv/a b.db");
        // Only a matching pair of quotes is removed, so an opening quote without its partner is
        // part of the value.
        QTest::newRow("a lone quote stays")
            << QByteArray("[Sarmelanto]\nDataBase=\"/x.db\n") << QStringLiteral("\"/x.db");
        // The same key under [Otra] comes first, so a reader that ignored sections would return
        // /wrong.db.
        QTest::newRow("other sections and comments")
            << QByteArray("; board\n[Otra]\nDataBase=/wrong.db\n[Sarmelanto]\nClave=1\n"
                          "DataBase=/right.db\n")
            << QStringLiteral("/right.db");
        QTest::newRow("first key wins")
            << QByteArray("[Sarmelanto]\nDataBase=/a\nDataBase=/b\n") << QStringLiteral("/a");
        QTest::newRow("UTF-8 path") << QByteArray("[Sarmelanto]\nDataBase=/srv/competición.db\n")
                                    << QStringLiteral("/srv/competición.db");
        // The byte F3 followed by n is not valid UTF-8, so this row passes only if the reader
        // falls back to a single-byte code page, where F3 is ó.
        QTest::newRow("Windows code page path")
            << QByteArray("[Sarmelanto]\nDataBase=/srv/competici\xF3n.db\n")
            << QStringLiteral("/srv/competición.db");
        // From here to the empty file, nothing usable is found and the result is empty. QCOMPARE
        // treats null and empty QStrings as equal, so these rows do not tell the two apart.
        QTest::newRow("missing section") << QByteArray("[Otra]\nDataBase=/x.db\n") << QString();
        QTest::newRow("key in a later section only")
            << QByteArray("[Sarmelanto]\nOtra=1\n[Otra]\nDataBase=/x.db\n") << QString();
        // Data is a prefix of DataBase, so key names must be compared whole.
        QTest::newRow("missing key") << QByteArray("[Sarmelanto]\nData=/x.db\n") << QString();
        QTest::newRow("empty value") << QByteArray("[Sarmelanto]\nDataBase=\n") << QString();
        QTest::newRow("empty quotes") << QByteArray("[Sarmelanto]\nDataBase=\"\"\n") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        const QString notepad =
            QStringLiteral("[Sarmelanto]\r\nDataBase=C:\\Competición\\a.mdb\r\n");
        QByteArray utf16le("\xFF\xFE");
        QByteArray utf16be("\xFE\xFF");
        // Splits each UTF-16 unit by hand, independent of the host byte order: [ is 005B, giving
        // 5B 00 in little-endian and 00 5B in big-endian. The zero bytes are why the contents
        // travel as QByteArray with a length.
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
        // The value is 301 characters, a slash and 300 letters, so the expected result is the
        // slash and 253 letters. Being ASCII, it has the same length in bytes and characters.
        const QString longPath = QStringLiteral("/") + QString(300, QLatin1Char('a'));
        const QString value = read(write("[Sarmelanto]\nDataBase=" + longPath.toUtf8() + "\n"));
        QCOMPARE(value.size(), 254);
        QCOMPARE(value, longPath.left(254));
    }

    void missingFileReadsEmpty() {
        QCOMPARE(read(QDir(m_dir.path()).filePath(QStringLiteral("none.ini"))), QString());
    }

    // The variable wins when set; otherwise the system directory, and when the system cannot
    // tell there is no profile at all rather than one in the working directory.
    void lookupOrder_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expectedFile");
        QTest::newRow("system directory") << QString() << QStringLiteral("C:/Windows")
                                          << QStringLiteral("C:/Windows/Sarmelanto.ini");
        QTest::newRow("variable overrides")
            << QStringLiteral("D:/Competición/perfil") << QStringLiteral("C:/Windows")
            << QStringLiteral("D:/Competición/perfil/Sarmelanto.ini");
        QTest::newRow("variable when the system cannot tell")
            << QStringLiteral("/srv/perfil") << QString()
            << QStringLiteral("/srv/perfil/Sarmelanto.ini");
        // An empty directory must yield an empty path; joining it with the file name would give a
        // relative path.
        QTest::newRow("never the working directory") << QString() << QString() << QString();
        QTest::newRow("unix system directory")
            << QString() << QStringLiteral("/etc") << QStringLiteral("/etc/Sarmelanto.ini");
    }
    void lookupOrder() {
        QFETCH(QString, variable);
        QFETCH(QString, system);
        QFETCH(QString, expectedFile);
        // Replaces the real system directory with the row's value, where empty means the system
        // cannot tell.
        struct Fixed final : profile::SystemDirectory {
            QString value;
            QString path() const override { return value; }
        } fixed;
        fixed.value = system;
        QCOMPARE(profile::filePathIn(profile::directoryFor(variable, fixed)), expectedFile);
    }

    // The answers of a GetWindowsDirectoryW-like call: the length when the buffer is big
    // enough, the size it needs when not, 0 on failure.
    void windowsDirectoryCall_data() {
        QTest::addColumn<QString>("directory"); // what the system holds
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("growsBy"); // characters added at each call (a moving target)
        QTest::addColumn<QString>("expected");
        QTest::newRow("usual") << QStringLiteral("C:\\Windows") << false << 0
                               << QStringLiteral("C:/Windows");
        QTest::newRow("non-ASCII") << QStringLiteral("C:\\Usuarios\\Begoña\\Windows") << false << 0
                                   << QStringLiteral("C:/Usuarios/Begoña/Windows");
        // The prefix is 7 characters, so the whole is 407 and needs 408 with the terminator; a
        // smaller buffer must be enlarged and the call repeated. The result also has its
        // backslashes turned into slashes.
        QTest::newRow("longer than MAX_PATH")
            << QStringLiteral("\\\\?\\D:\\") + QString(400, QLatin1Char('w')) << false << 0
            << QStringLiteral("//?/D:/") + QString(400, QLatin1Char('w'));
        // 260 characters leave no room for the terminator in a buffer of 260, so the call answers
        // 261 and a second try is needed.
        QTest::newRow("fills the first buffer exactly")
            << QString(260, QLatin1Char('x')) << false << 0 << QString(260, QLatin1Char('x'));
        QTest::newRow("failure") << QStringLiteral("C:\\Windows") << true << 0 << QString();
        // The length is 300, then 800, then 1300, so a buffer sized from the previous answer is
        // always too small and the reader must give up with an empty result.
        QTest::newRow("keeps growing")
            << QString(300, QLatin1Char('g')) << false << 500 << QString();
    }
    void windowsDirectoryCall() {
        QFETCH(QString, directory);
        QFETCH(bool, fails);
        QFETCH(int, growsBy);
        QFETCH(QString, expected);
        int calls = 0;
        const auto call = [&](wchar_t* buffer, unsigned size) -> unsigned {
            ++calls;
            if (fails)
                return 0;
            // The first call adds nothing because calls is already 1; growth starts with the
            // second.
            const QString now = directory + QString(growsBy * (calls - 1), QLatin1Char('g'));
            const auto length = static_cast<unsigned>(now.size());
            // The size asked for counts the terminator, but the length returned on success does
            // not, which is how the caller tells the two answers apart.
            if (length + 1 > size)
                return length + 1;
            // toWCharArray writes no terminator. It writes at most length units, and the check
            // above guarantees one more slot.
            const qsizetype written = now.toWCharArray(buffer);
            buffer[written] = L'\0';
            return length;
        };
        QCOMPARE(profile::directoryFromCall(call), expected);
        // Bounds the retries, so a directory that keeps growing cannot cause an endless loop.
        QVERIFY(calls <= 4);
    }

    void platformDirectory() {
        const QString system = profile::platformDirectory().path();
#ifdef Q_OS_WIN
        // The real call, against what Windows (or Wine) puts in the environment.
        QVERIFY(!system.isEmpty());
        // Letter case and separators may differ between the call and the environment, so both are
        // normalised before comparing.
        QCOMPARE(system.toLower(),
                 QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot")).toLower());
#else
        QCOMPARE(system, QStringLiteral("/etc"));
#endif
        // The program's own lookup reads the variable (the end-to-end tests set it for the
        // executables they start).
        QVERIFY(profile::filePath().endsWith(QStringLiteral("/Sarmelanto.ini")));
    }
};

// Supplies a main() without a GUI application, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
