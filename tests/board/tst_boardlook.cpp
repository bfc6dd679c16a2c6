/*
 * Checks of the plain values behind the board's look: a window size becomes a scale and a board
 * rectangle, a text becomes a screen size or a screen's index, and a profile on disk becomes a
 * look plus a list of complaints. Apart from the strips, each check is a table: the slot ending in
 * _data declares columns and rows, and Qt Test runs the slot of the same name once per row. A
 * QFETCH must match its column in name and type. No window is opened, so a core application is
 * enough.
 */
#include "board/boardlook.h"
#include "board/boardscale.h"
#include "support/fixture.h"

#include <QTest>

using namespace tarvelo;

// How the board is shown: the scale that fills a screen, and the look asked for by the profile
// and the command line.
class TestBoardLook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fillingKeepsTheProportionsAndCentres_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QRect>("board");
        QTest::newRow("its own size") << QSize(803, 603) << 1.0 << QRect(0, 0, 803, 603);
        // The smaller of the two ratios wins: 1080/603 is about 1.791 against 1920/803, about
        // 2.391. The width is then 803 * 1.791, about 1438, and the 482 pixels left over are
        // halved into margins of 241.
        QTest::newRow("1080p: margins left and right")
            << QSize(1920, 1080) << 1080.0 / 603 << QRect(241, 0, 1438, 1080);
        QTest::newRow("4K") << QSize(3840, 2160) << 2160.0 / 603 << QRect(482, 0, 2876, 2160);
        // Here the width limits: 1280/803 is about 1.594, so the height is about 961 and the 63
        // spare rows split into 31 above and 32 below.
        QTest::newRow("5:4: margins above and below")
            << QSize(1280, 1024) << 1280.0 / 803 << QRect(0, 31, 1280, 961);
        // The factor may fall below 1: 600/603 gives a width of about 799, and the single spare
        // column ends up on the right.
        QTest::newRow("smaller than the board")
            << QSize(800, 600) << 600.0 / 603 << QRect(0, 0, 799, 600);
    }
    void fillingKeepsTheProportionsAndCentres() {
        QFETCH(QSize, window);
        QFETCH(double, factor);
        QFETCH(QRect, board);
        const BoardScale scale = BoardScale::filling(window);
        QCOMPARE(scale.factor(), factor);
        QCOMPARE(scale.boardRect(), board);
        QCOMPARE(scale.isIdentity(), window == kBoardSize);
        // Rounding must not push the board past the window, or its edge would be cut off.
        QVERIFY(QRect(QPoint(), window).contains(board));
        // The margins on either side differ by a pixel at most.
        QVERIFY(qAbs(board.left() - (window.width() - 1 - board.right())) <= 1);
        // QRect::bottom() is the last row inside the rectangle, hence the - 1: with 1024 rows and
        // a bottom of 991, 32 rows remain below.
        QVERIFY(qAbs(board.top() - (window.height() - 1 - board.bottom())) <= 1);
    }

    void adjoiningRectanglesStayAdjoining() {
        // Strips of every height down the board, at a factor that rounds every which way: each
        // starts where the one above ended, so nothing parts or overlaps on the screen.
        const BoardScale scale = BoardScale::filling(QSize(1920, 1080));
        for (int height = 1; height < 40; ++height) {
            // The first strip lies wholly above the board, so negative coordinates are rounded
            // too, and the last lower strip may reach past row 603.
            for (int top = -height; top < 603; top += height) {
                const QRect upper = scale.rect(QRect(0, top, 802, height));
                const QRect lower = scale.rect(QRect(0, top + height, 802, height));
                QCOMPARE(lower.top(), upper.bottom() + 1);
                // Heights may vary so that edges meet: at about 1.791, a strip one unit high comes
                // out as 1 or 2 pixels.
                QVERIFY(qAbs(upper.height() - height * scale.factor()) < 1);
            }
        }
    }

    void screenSizeIsWidthByHeight_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080p") << QStringLiteral("1920x1080") << QSize(1920, 1080);
        QTest::newRow("capital X") << QStringLiteral("3840X2160") << QSize(3840, 2160);
        QTest::newRow("no height") << QStringLiteral("1920x") << QSize();
        // A default QSize is -1 by -1, so a refused text differs from a size holding a zero, which
        // Qt counts as valid.
        QTest::newRow("zero") << QStringLiteral("0x1080") << QSize();
        QTest::newRow("blank inside") << QStringLiteral("1920 x 1080") << QSize();
        QTest::newRow("too large") << QStringLiteral("1920x999999") << QSize();
        QTest::newRow("word") << QStringLiteral("completa") << QSize();
    }
    void screenSizeIsWidthByHeight() {
        QFETCH(QString, text);
        QFETCH(QSize, size);
        QCOMPARE(screenSizeFrom(text), size);
    }

    // The screen a profile names: by number from 1, or by name in any case; anything else none.
    void theMonitorNamesAScreen_data() {
        QTest::addColumn<QString>("monitor");
        QTest::addColumn<int>("index");
        QTest::newRow("the first") << "1" << 0;
        QTest::newRow("the second") << "2" << 1;
        QTest::newRow("beyond the last") << "3" << -1;
        QTest::newRow("zero") << "0" << -1;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("by name") << "HDMI-2" << 1;
        QTest::newRow("by name, any case") << "hdmi-1" << 0;
        QTest::newRow("no such name") << "VGA-1" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void theMonitorNamesAScreen() {
        QFETCH(QString, monitor);
        QFETCH(int, index);
        // With two screens listed, numbers 1 and 2 map to indexes 0 and 1; -1 stands for no match.
        QCOMPARE(screenIndex(monitor, {QStringLiteral("HDMI-1"), QStringLiteral("HDMI-2")}), index);
    }

    void theProfileAsksForTheLook_data() {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<bool>("high");
        QTest::addColumn<int>("problems");
        QTest::newRow("neither") << QByteArray("[Sarmelanto]\nDataBase=/x.db\n") << false << false
                                 << 0;
        QTest::newRow("both, any case")
            << QByteArray("[Sarmelanto]\nDataBase=/x.db\npantalla = Completa\nCONTRASTE=alto\n")
            << true << true << 0;
        QTest::newRow("the defaults by name")
            << QByteArray("[Sarmelanto]\nPantalla=ventana\nContraste=normal\n") << false << false
            << 0;
        QTest::newRow("in another section: not the board's")
            << QByteArray("[Sarmelanto]\nDataBase=/x.db\n[Otra]\nPantalla=completa\n") << false
            << false << 0;
        // One complaint for each value not understood, hence 2, while both settings keep their
        // defaults.
        QTest::newRow("not understood: the default, and said")
            << QByteArray("[Sarmelanto]\nPantalla=full\nContraste=si\n") << false << false << 2;
        QTest::newRow("a screen named")
            << QByteArray("[Sarmelanto]\nPantalla=completa\nMonitor= HDMI-2 \n") << true << false
            << 0;
    }
    void theProfileAsksForTheLook() {
        QFETCH(QByteArray, profile);
        QFETCH(bool, fill);
        QFETCH(bool, high);
        QFETCH(int, problems);
        test::Fixture fixture;
        const QString file = test::writeProfile(fixture.dir(), QString::fromUtf8(profile));
        QStringList said;
        const BoardLook look = BoardLook::fromProfile(file, &said);
        QCOMPARE(look.fillScreen, fill);
        QCOMPARE(look.highContrast, high);
        // None of these profiles gives a screen size, so it has to stay invalid.
        QVERIFY(!look.screenSize.isValid());
        QCOMPARE(said.size(), problems);
        // The blanks around the name in the profile are dropped, and without the key the name
        // stays empty.
        QCOMPARE(look.monitor, profile.contains("Monitor") ? QStringLiteral("HDMI-2") : QString());
        // The guard keeps constFirst() off an empty list; the complaint about Pantalla comes first
        // and quotes the key with its value.
        if (problems)
            QVERIFY2(said.constFirst().startsWith(QStringLiteral("Pantalla=full ")),
                     qPrintable(said.constFirst()));
    }
};

QTEST_GUILESS_MAIN(TestBoardLook)
#include "tst_boardlook.moc"
