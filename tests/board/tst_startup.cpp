/*
 * Starts the assembled board on a temporary competition day and checks what the stored settings
 * turn into: fields of the refresh cycle, the window's captions, the timer and the size of the
 * ticker surfaces. init() builds the fixture but does not start it, so a test first changes
 * settings and then calls start(). Problems come out in two ways: a missing setting or an unusable
 * welcome text is reported in a box and start-up goes on, while a number out of range or a
 * database that cannot be opened throws and ends it. The last test leaves the board aside and
 * times the real message box.
 */
#include "board/qtmessagebox.h"
#include "data/settings.h"
#include "diag/errorreport.h"
#include "support/liveboard.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

#include <memory>

using namespace tarvelo;
using test::LiveBoard;

namespace {

// Builds the text of the box for a setting that is not stored, so missing("avance_letrero") reads
// "Campo avance_letrero no encontrado en la configuración".
QString missing(const QString& name) {
    return QStringLiteral("Campo ") + name + QStringLiteral(" no encontrado en la configuración");
}

// The settings that end up in number fields of BoardVariables. The timer interval is a number as
// well but goes to the timer, so its test sets it separately.
const QStringList kNumberSettings = {
    QStringLiteral("num_grupos_letrero"), QStringLiteral("retraso_letrero"),
    QStringLiteral("avance_letrero"),     QStringLiteral("lineas_letrero"),
    QStringLiteral("tam_fuente_letrero"), QStringLiteral("contador_prox_grupos"),
};

} // namespace

// Start-up of the assembled board: the settings read into the refresh cycle, and what they do to
// the window, its timer and its ticker surfaces.
class TestStartUp : public QObject {
    Q_OBJECT

private:
    // Owns the whole fixture. The pointers below lead into it and are dead once cleanup() has
    // reset it.
    std::unique_ptr<LiveBoard> m_live;
    LiveBoard* m_fixture = nullptr;
    Database* m_db = nullptr;
    RefreshCycle* m_cycle = nullptr;
    FrmTarvelo* m_window = nullptr;

    QStringList boxTexts() const { return test::boxTextsOf(m_live->boxes); }
    // Kept out of init() because settings count only if they are changed before the start.
    void start() { m_live->board.start(); }

private Q_SLOTS:
    void init() {
        m_live = std::make_unique<LiveBoard>();
        // Competition 2 has no description, for the welcome text row that expects a report about
        // null.
        m_live->day.file.exec(
            QStringLiteral("INSERT INTO competiciones (codigo, descripcion) VALUES (2, NULL)"));
        m_live->clock.set(QTime(21, 45));
        m_fixture = m_live.get();
        m_db = &m_live->board.db;
        m_cycle = &m_live->board.cycle;
        m_window = &m_live->board.window;
    }
    void cleanup() { m_live.reset(); }

    void opensTheDatabaseAndEndsReady() {
        // A log left by an earlier run. A start that reaches its end deletes it, and one that
        // fails leaves it in place, as failuresEndStartUp() checks.
        QFile log(m_live->day.logFile());
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("SELECT 1\r\n\r\n");
        log.close();

        start();
        QVERIFY(m_db->isOpen());
        QVERIFY(m_live->boxes.shown().isEmpty());
        QVERIFY(!QFile::exists(m_live->day.logFile()));
        // The fixture's settings.
        const BoardVariables& v = m_cycle->variables();
        QCOMPARE(v.sControlTarvelo, QStringLiteral("Auto"));
        QCOMPARE(v.iNumGrupos, qint16(10));
        QCOMPARE(v.iRetrasoLetrero, qint16(25));
        QCOMPARE(v.iAvanceLetrero, qint16(1));
        QCOMPARE(v.iLineasLetrero, qint16(20));
        QCOMPARE(v.iTamFuente, qint16(16));
        QCOMPARE(v.bAvanzarGrupo, false);
        QCOMPARE(v.lContadorProxGrupos, 10);
        QCOMPARE(v.bRefrescar, false);
        QCOMPARE(m_window->iXRaton(), qint16(0));
        QCOMPARE(m_window->iYRaton(), qint16(0));
        // The message screen shows the competition; the header strip is up.
        QVERIFY(m_window->lblMsg().isVisibleTo(m_window));
        QVERIFY(m_window->pbMsg().isVisibleTo(m_window));
        QCOMPARE(m_window->lblMsg().text(), QStringLiteral("Open de Primavera"));
        QVERIFY(m_window->PicProxGrupos().isVisibleTo(m_window));
        QVERIFY(m_window->tmrControlTarvelo().isEnabled());
        QCOMPARE(m_window->tmrControlTarvelo().interval(), 20);
        // The clock and the banner keep their first captions.
        QCOMPARE(m_window->lblHora().text(), QStringLiteral("21:45"));
        QCOMPARE(m_window->lblRetraso().text(),
                 QStringLiteral("Se está cumpliendo el tarvelo oficial"));
    }

    // With every one of these settings removed, each read leaves a box, so the sequence of boxes
    // is the order of reading. Moving a read in start-up changes this list.
    void readsTheSettingsInOrder() {
        const QStringList order = {
            QStringLiteral("Control_tarvelo"),        QStringLiteral("msg_bienvenida"),
            QStringLiteral("tarvelo_codcompeticion"), QStringLiteral("num_grupos_letrero"),
            QStringLiteral("retraso_letrero"),        QStringLiteral("avance_letrero"),
            QStringLiteral("lineas_letrero"),         QStringLiteral("tam_fuente_letrero"),
            QStringLiteral("avanzar_grupo"),          QStringLiteral("intervalo_letrero"),
            QStringLiteral("contador_prox_grupos")};
        for (const QString& name : order)
            m_fixture->day.file.removeCfg(name);

        start();
        QStringList expected;
        for (const QString& name : order)
            expected.append(missing(name));
        // Without a competition code the description query is never built: the report, right
        // after the code's box, names the setting instead of a query that did not run.
        QCOMPARE(m_cycle->sSQL(), QString());
        // The context is a dot, the query text and ".Presentacion.", so an empty query leaves two
        // dots side by side.
        const QString report = textoError(
            FailureNumber::TypeMismatch, QStringLiteral("..Presentacion."),
            QString::fromLatin1(kOwnSource),
            QStringLiteral("No coinciden los tipos: tarvelo_codcompeticion vale «», que no es un "
                           "número entero"));
        // Index 3 comes right after the boxes for the mode, the welcome text and the competition
        // code, which gives 12 boxes in all.
        expected.insert(3, report);
        QCOMPARE(boxTexts(), expected);
        // The two kinds of box differ in title: "ERROR" for a missing setting, "Error" for the
        // report of a failure.
        QCOMPARE(m_live->boxes.shown().at(0).title, QStringLiteral("ERROR"));
        QCOMPARE(m_live->boxes.shown().at(3).title, QStringLiteral("Error"));

        // Every missing setting reads as empty: 0, false, an empty mode; the timer never ticks.
        const BoardVariables& v = m_cycle->variables();
        QCOMPARE(v.sControlTarvelo, QString());
        QCOMPARE(v.iNumGrupos, qint16(0));
        QCOMPARE(v.lContadorProxGrupos, 0);
        QCOMPARE(v.bAvanzarGrupo, false);
        QCOMPARE(m_window->lblMsg().text(), QString());
        // Enabled and running are separate states: the timer is switched on, but an interval of 0
        // keeps it from running.
        QVERIFY(m_window->tmrControlTarvelo().isEnabled());
        QCOMPARE(m_window->tmrControlTarvelo().interval(), 0);
        QVERIFY(!m_window->tmrControlTarvelo().isRunning());
        // No lines means no height, since a surface is as high as its lines together.
        QCOMPARE(m_window->PicGrupos().height(), 0);
    }

    void numbersAreReadAsWholeNumbers_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("number");
        QTest::newRow("20") << QStringLiteral("20") << 20;
        // Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4.
        QTest::newRow("2.5") << QStringLiteral("2.5") << 2;
        QTest::newRow("3.5") << QStringLiteral("3.5") << 4;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("letters") << QStringLiteral("abc") << 0;
        // Reading stops at the first character that does not belong to the number, so "12 grupos"
        // gives 12, and "abc", with no digits in front, gives 0.
        QTest::newRow("leading number") << QStringLiteral("12 grupos") << 12;
    }
    void numbersAreReadAsWholeNumbers() {
        QFETCH(QString, stored);
        QFETCH(int, number);
        for (const QString& name : kNumberSettings)
            m_fixture->day.file.setCfg(name, stored);
        m_fixture->day.file.setCfg(settings::kIntervaloLetrero, stored);
        start();
        const BoardVariables& v = m_cycle->variables();
        QCOMPARE(v.iNumGrupos, number);
        QCOMPARE(v.iRetrasoLetrero, number);
        QCOMPARE(v.iAvanceLetrero, number);
        QCOMPARE(v.iLineasLetrero, number);
        QCOMPARE(v.iTamFuente, number);
        QCOMPARE(v.lContadorProxGrupos, number);
        QCOMPARE(m_window->tmrControlTarvelo().interval(), number);
        // An empty or unreadable number counts as 0 without a word. Only a setting that is missing
        // altogether brings up a box.
        QVERIFY(m_live->boxes.shown().isEmpty());
    }

    // The comparison takes in case, length and blanks: "s", "Si" and "S " all count as no.
    void avanzarGrupoIsExactlyS_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("advance");
        QTest::newRow("S") << QStringLiteral("S") << true;
        QTest::newRow("s") << QStringLiteral("s") << false;
        QTest::newRow("Si") << QStringLiteral("Si") << false;
        QTest::newRow("S blank") << QStringLiteral("S ") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void avanzarGrupoIsExactlyS() {
        QFETCH(QString, stored);
        QFETCH(bool, advance);
        m_fixture->day.file.setCfg(settings::kAvanzarGrupo, stored);
        start();
        QCOMPARE(m_cycle->variables().bAvanzarGrupo, advance);
    }

    void timerFollowsTheModeUntilTheIntervalIsSet_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("enabledEarly");
        QTest::newRow("Auto") << QStringLiteral("Auto") << true;
        // The mode is compared with its case, so "auto" does not enable the timer early.
        QTest::newRow("auto") << QStringLiteral("auto") << false;
        QTest::newRow("Manual") << QStringLiteral("Manual") << false;
    }
    // Start-up sets the timer twice: first on or off by the mode, later on with the configured
    // interval. The box for the missing welcome text opens between the two, and that is the moment
    // when the timer is looked at.
    void timerFollowsTheModeUntilTheIntervalIsSet() {
        QFETCH(QString, mode);
        QFETCH(bool, enabledEarly);
        m_fixture->day.file.setCfg(settings::kControlTarvelo, mode);
        m_fixture->day.file.setCfg(settings::kIntervaloLetrero, QStringLiteral("250"));
        // A box shown while the welcome text is read finds the timer as the mode left it.
        m_fixture->day.file.removeCfg(settings::kMsgBienvenida);
        QList<bool> enabled;
        QList<qint32> interval;
        // Runs while a box is open and notes the timer's state. One entry in each list below also
        // proves that exactly one box came up.
        m_live->boxes.whileOpen = [&] {
            enabled.append(m_window->tmrControlTarvelo().isEnabled());
            interval.append(m_window->tmrControlTarvelo().interval());
        };
        start();
        QCOMPARE(enabled, QList<bool>{enabledEarly});
        // The stored 250 has not been applied yet, so the timer still has its earlier interval.
        QCOMPARE(interval, QList<qint32>{20});
        // At the end the timer runs with the configured interval in every mode.
        QCOMPARE(m_cycle->variables().sControlTarvelo, mode);
        // This holds for Manual too. There the timer is stopped later, by the first tick.
        QVERIFY(m_window->tmrControlTarvelo().isEnabled());
        QCOMPARE(m_window->tmrControlTarvelo().interval(), 250);
        QVERIFY(m_window->tmrControlTarvelo().isRunning());
    }

    void failuresEndStartUp_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint32>("number");
        // 65536 and -1 both fit in 32 bits, so they get through the conversion and are refused by
        // the timer itself.
        QTest::newRow("interval 65536")
            << QStringLiteral("intervalo_letrero") << QStringLiteral("65536")
            << BoardTimer::kInvalidPropertyValue;
        QTest::newRow("interval -1") << QStringLiteral("intervalo_letrero") << QStringLiteral("-1")
                                     << BoardTimer::kInvalidPropertyValue;
        // 3000000000 is above 2147483647, so it fails in the conversion, before the timer sees it.
        QTest::newRow("interval beyond 32 bits")
            << QStringLiteral("intervalo_letrero") << QStringLiteral("3000000000")
            << FailureNumber::Overflow;
        // 32768 is one more than a qint16 can hold.
        QTest::newRow("groups beyond 16 bits")
            << QStringLiteral("num_grupos_letrero") << QStringLiteral("32768")
            << FailureNumber::Overflow;
        // Exponents are understood: 1e10 is read as 10000000000, which is too large for 32 bits.
        QTest::newRow("counter beyond 32 bits")
            << QStringLiteral("contador_prox_grupos") << QStringLiteral("1e10")
            << FailureNumber::Overflow;
    }
    void failuresEndStartUp() {
        QFETCH(QString, variable);
        QFETCH(QString, stored);
        QFETCH(qint32, number);
        m_fixture->day.file.setCfg(variable, stored);
        QFile log(m_live->day.logFile());
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();
        try {
            start();
            QFAIL("start-up went on");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), number);
            // The description ends with the setting's name in brackets, for example "
            // (num_grupos_letrero)", so the operator can tell which value to correct.
            QVERIFY2(
                failure.description().endsWith(QStringLiteral(" (") + variable + QLatin1Char(')')),
                qPrintable(failure.description()));
        }
        // Start-up stopped where it failed: the log is still there and no box was shown.
        QVERIFY(QFile::exists(m_live->day.logFile()));
        QVERIFY(m_live->boxes.shown().isEmpty());
    }

    void aDatabaseThatCannotBeOpenedEndsStartUp() {
        // Points the profile at a file in the fixture's folder that was never created.
        test::writeProfile(
            m_fixture->day.file.dir(),
            QStringLiteral("[Sarmelanto]\nDataBase=\"%1\"\n")
                .arg(QDir(m_fixture->day.file.dir()).filePath(QStringLiteral("no.db"))));
        QVERIFY_THROWS_EXCEPTION(Failure, start());
        // The failure comes before the message screen is put up.
        QVERIFY(m_window->lblMsg().isHidden());
    }

    // A stored message wins over the description and keeps its blanks. An empty one falls back to
    // the description of the competition with the given code. A failure of 0 means that no report
    // is expected.
    void welcomeText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<qint32>("failure");
        QTest::newRow("stored message")
            << QStringLiteral("  Bienvenidos a la Gala  ") << QStringLiteral("1")
            << QStringLiteral("  Bienvenidos a la Gala  ") << 0;
        QTest::newRow("description")
            << QString() << QStringLiteral("1") << QStringLiteral("Open de Primavera") << 0;
        // A code without a row gives an empty caption and no box. A row whose description is null
        // is reported.
        QTest::newRow("no such competition") << QString() << QStringLiteral("9") << QString() << 0;
        QTest::newRow("null description")
            << QString() << QStringLiteral("2") << QString() << FailureNumber::InvalidUseOfNull;
        // The code goes into the text of the query, so anything but a whole number is refused
        // before that text is built.
        QTest::newRow("code not a number")
            << QString() << QStringLiteral("1 OR 1=1") << QString() << FailureNumber::TypeMismatch;
    }
    void welcomeText() {
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QString, caption);
        QFETCH(qint32, failure);
        m_fixture->day.file.setCfg(settings::kMsgBienvenida, message);
        m_fixture->day.file.setCfg(settings::kTarveloCodCompeticion, code);
        // This returns normally in every row: a failure in the welcome text is reported in a box
        // and does not end start-up.
        start();
        QCOMPARE(m_window->lblMsg().text(), caption);
        if (failure == 0) {
            QVERIFY(m_live->boxes.shown().isEmpty());
            return;
        }
        QCOMPARE(m_live->boxes.shown().size(), 1);
        const MessageBox& box = m_live->boxes.shown().first();
        QCOMPARE(box.title, QStringLiteral("Error"));
        // A refused code names its setting; no query text was built for it.
        const bool refused = failure == FailureNumber::TypeMismatch;
        const QString query =
            QStringLiteral("SELECT descripcion FROM competiciones WHERE codigo = ") + code;
        // For code 2 this gives ".SELECT descripcion FROM competiciones WHERE codigo =
        // 2.Presentacion.", and for the refused code "..Presentacion.".
        const QString context =
            QLatin1Char('.') + (refused ? QString() : query) + QStringLiteral(".Presentacion.");
        QCOMPARE(box.text.contains(QStringLiteral("tarvelo_codcompeticion")), refused);
        // The expected report is built with an empty description and compared as a beginning, so
        // the wording that follows it is left open.
        QVERIFY2(box.text.startsWith(
                     textoError(failure, context, QString::fromLatin1(kOwnSource), QString())),
                 qPrintable(box.text));
        // The same function serves later callers, and reports again.
        QCOMPARE(m_cycle->sMsgPresentacion(), QString());
        QCOMPARE(m_live->boxes.shown().size(), 2);
    }

    void tickerSurfacesAreSizedToTheirLines() {
        m_fixture->day.file.setCfg(settings::kLineasLetrero, QStringLiteral("4"));
        m_fixture->day.file.setCfg(settings::kTamFuenteLetrero, QStringLiteral("22"));
        start();
        TickerSurface& first = m_window->PicGrupos();
        TickerSurface& second = m_window->picGrupos1();
        for (TickerSurface* surface : {&first, &second})
            QCOMPARE(surface->font().pointSizeF(), 22.0);
        // The line height depends on the fonts of the machine, so it is measured and not written
        // as a fixed number.
        const int line = QFontMetrics(first.font()).height();
        QVERIFY(line > 22);
        QCOMPARE(first.geometry(), QRect(0, 57, 802, 4 * line));
        // The second surface starts where the first one ends. With a line height of 35, four lines
        // make 140 and the second begins at y 197.
        QCOMPARE(second.geometry(), QRect(0, 57 + 4 * line, 802, 4 * line));
        // Four printed lines fill the surface exactly.
        for (int i = 0; i < 4; ++i)
            first.print(QStringLiteral("Prueba"));
        // Printing moves down one line each time, so after four lines the position equals the
        // height and nothing is cut off or left over.
        QCOMPARE(first.currentY(), double(first.height()));
    }

    void aFontSizeOfZeroKeepsTheFont() {
        m_fixture->day.file.setCfg(settings::kTamFuenteLetrero, QStringLiteral("0"));
        m_fixture->day.file.setCfg(settings::kLineasLetrero, QStringLiteral("-3"));
        start();
        // A size of 0 is not applied, and the surface stays at the 15.75 points it had before.
        QCOMPARE(m_window->PicGrupos().font().pointSizeF(), 15.75);
        // Minus 3 lines give a height of 0, not a negative one, so both surfaces start at y 57.
        QCOMPARE(m_window->PicGrupos().height(), 0);
        QCOMPARE(m_window->picGrupos1().y(), 57);
    }

    // Unattended (a kiosk), a box of a failed start-up closes by itself and says so; attended,
    // it waits for OK as it always did.
    void anUnattendedBoxClosesByItself_data() {
        QTest::addColumn<int>("closeAfterMs");
        QTest::newRow("unattended") << 300;
        QTest::newRow("attended") << 0;
    }
    void anUnattendedBoxClosesByItself() {
        QFETCH(int, closeAfterMs);
        // The attended case uses the default constructor, not a delay of 0. Either way the object
        // is built in place, without a copy or move.
        QtMessageBoxes boxes = closeAfterMs > 0 ? QtMessageBoxes(closeAfterMs) : QtMessageBoxes();
        boxes.showWithoutScreen();
        QString shown;
        QString informative;
        bool closedByTest = false;
        // Looks at the box once it is up; after a while closes it if it is still there.
        const QObject watching;
        // The timers hang on the watching object, which is declared after the variables they write
        // to and so is destroyed first. In the unattended row the test ends long before 1500 ms,
        // and the second timer goes with it.
        QTimer::singleShot(100, &watching, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                informative = box->informativeText();
            }
        });
        // Comes well after the 300 ms of the unattended box, so it finds a box only in the
        // attended row, where nothing else would close it.
        QTimer::singleShot(1500, &watching, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                closedByTest = true;
                box->done(QMessageBox::Ok);
            }
        });
        // Returns only when the box is closed. The two timers above fire from the event loop that
        // runs inside it.
        boxes.show(QStringLiteral("No hay ningún fichero en la ruta /no.db"),
                   QStringLiteral("Error"), BoxIcon::None);
        QCOMPARE(shown, QStringLiteral("No hay ningún fichero en la ruta /no.db"));
        QCOMPARE(closedByTest, closeAfterMs == 0);
        QCOMPARE(informative.isEmpty(), closeAfterMs == 0);
        // The delay is announced in whole seconds, and 300 ms is given as 1 s, not 0.
        if (closeAfterMs > 0)
            QCOMPARE(informative, QStringLiteral("Este aviso se cierra solo en 1 s."));
    }
};

TARVELO_GUI_TEST_MAIN(TestStartUp)
#include "tst_startup.moc"
