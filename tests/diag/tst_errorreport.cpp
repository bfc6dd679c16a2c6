/*
 * Checks how a failure becomes a report: textoError composes the text, MostrarError puts it in a
 * message box, and showing a box also writes a trace to standard error. RecordingMessageBoxes
 * keeps the boxes in a list, so the tests can read them without a window. The trace is checked by
 * pointing the standard error descriptor at a temporary file for a while.
 */
#include "diag/errorreport.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace tarvelo;

class TestErrorReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The place after "# " belongs to the sign: 13 gets a blank there and so shows two, while
    // -2147217900 puts its minus in it. With an empty query the context begins with two dots.
    void reportText_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("expected");
        QTest::newRow("positive number two blanks after #")
            << 13 << QStringLiteral(".SELECT 1.Timer.")
            << QStringLiteral("Error #  13.SELECT 1.Timer. fue generado por Src\rDesc");
        QTest::newRow("negative number right after #")
            << -2147217900 << QStringLiteral(".x.Presentacion.")
            << QStringLiteral("Error # -2147217900.x.Presentacion. fue generado por Src\rDesc");
        QTest::newRow("failure before any query: empty sSQL")
            << 3000 << QStringLiteral("..Timer.")
            << QStringLiteral("Error #  3000..Timer. fue generado por Src\rDesc");
    }
    void reportText() {
        QFETCH(int, number);
        QFETCH(QString, context);
        QFETCH(QString, expected);
        QCOMPARE(textoError(number, context, QStringLiteral("Src"), QStringLiteral("Desc")),
                 expected);
    }

    // The help file and its context number come from the Failure and must reach the box unchanged.
    // The icon is None although the title is Error.
    void reportIsAnErrorBoxWithTheHelpReference() {
        RecordingMessageBoxes boxes;
        MostrarError(QStringLiteral("..Timer."),
                     Failure(6, QStringLiteral("Tarvelo"), QStringLiteral("Desbordamiento"),
                             QStringLiteral("ayuda.hlp"), 42),
                     boxes);
        QCOMPARE(boxes.shown().size(), 1);
        const MessageBox& box = boxes.shown().constFirst();
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.icon, BoxIcon::None);
        QCOMPARE(box.text, QStringLiteral("Error #  6..Timer. fue generado por Tarvelo\r"
                                          "Desbordamiento"));
        QCOMPARE(box.helpFile, QStringLiteral("ayuda.hlp"));
        QCOMPARE(box.helpContext, 42);
    }

    // Number 0 stands for no failure, so MostrarError returns without showing a box.
    void failureNumberZeroShowsNothing() {
        RecordingMessageBoxes boxes;
        MostrarError(QStringLiteral("..Timer."), Failure(0, QString(), QString()), boxes);
        QVERIFY(boxes.shown().isEmpty());
    }

    void everyBoxLeavesATraceOnStandardError() {
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Empties the buffer first, so that earlier output goes to the real standard error and not
        // into the capture.
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        // From here until the descriptor is restored there are no checks: a failing one would
        // leave the function at once, with standard error still going to the file.
        dup2(capture.handle(), STDERR_FILENO);
        RecordingMessageBoxes boxes;
        boxes.show(QStringLiteral("Campo dif_hora no encontrado en la configuración"),
                   QStringLiteral("ERROR"), BoxIcon::Critical);
        MostrarError(QStringLiteral("..Timer."),
                     Failure(13, QStringLiteral("Tarvelo"), QStringLiteral("No coinciden")), boxes);
        // A value from the database that would clear the screen, forge a trace line of its own
        // or turn the rest of the line around.
        boxes.show(QStringLiteral("Campo \x1b[2J\x1b[H\n[Error] falso\rotro\u202Eal reves\u0085fin"
                                  " no encontrado en la configuración"),
                   QStringLiteral("ERROR"), BoxIcon::Critical);
        // Pushes the trace into the file before the descriptor is switched back; text still
        // buffered would miss the capture.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);

        // Opened again by name to read from the start, since the position of the capture's own
        // handle has moved with the writing.
        QFile file(capture.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Each box begins with its title in brackets. Line feeds and carriage returns both become
        // a new line indented by two blanks, so "[Error] falso" cannot pass for a box of its own.
        // The escape character, U+202E and U+0085 are written out as codes, while the accented ó
        // stays readable.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("[ERROR] Campo dif_hora no encontrado en la configuración\n"
                                "[Error] Error #  13..Timer. fue generado por Tarvelo\n"
                                "  No coinciden\n"
                                "[ERROR] Campo \\x1B[2J\\x1B[H\n"
                                "  [Error] falso\n"
                                "  otro\\u202Eal reves\\x85fin no encontrado en la "
                                "configuración\n"));
        // Two boxes were shown directly and one through MostrarError; the trace does not replace
        // the recording.
        QCOMPARE(boxes.shown().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
