#include "board/boardscale.h"
#include "data/settings.h"
#include "support/liveboard.h"

#include <QScreen>

#include <algorithm>

using namespace tarvelo;
using test::LiveBoard;

namespace {

// Group names with upright stems, whose edges a row of pixels crosses squarely.
const QStringList kDay = {
    QStringLiteral("'10:00', 1, 0, 1, 'HILL IH', 'Final'"),
    QStringLiteral("'10:20', 3, 1, 2, 'Standard B', 'Cuartos'"),
    QStringLiteral("'10:40', 2, 0, 3, 'Juvenil C', 'Semifinal'"),
    QStringLiteral("'11:00', 1, 0, 3, 'Juvenil C', 'Final'"),
};

void fillScreen(FrmTarvelo& window, QSize screen) {
    window.setFillsScreen(true);
    window.setGeometry(QRect(QPoint(), screen));
    window.show();
}

// What a fresh paint of the whole window gives.
QImage painted(FrmTarvelo& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the window system was given: the window's own backing store.
QImage onScreen(FrmTarvelo& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool isNear(QRgb pixel, const QColor& colour, int tolerance) {
    return qAbs(qRed(pixel) - colour.red()) <= tolerance &&
           qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The bounding box of the pixels of a colour within an area.
QRect inkIn(const QImage& image, const QRect& area, const QColor& colour) {
    QRect ink;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (isNear(image.pixel(x, y), colour, 24))
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The longest run of pixels between the text and its background along a row: neither the
// text's colour nor light. Drawn at the screen's resolution, a glyph's edge is one or two pixels;
// an enlarged picture of the text blurs it over several.
int longestEdge(const QImage& image, int y, int from, int to, const QColor& text) {
    int longest = 0;
    int run = 0;
    bool afterText = false;
    bool afterLight = false;
    for (int x = from; x <= to; ++x) {
        const QRgb pixel = image.pixel(x, y);
        const bool isText = isNear(pixel, text, 24);
        const bool isLight = qGray(pixel) > 200;
        if (isText || isLight) {
            // Only a run from one to the other is an edge.
            if ((isText && afterLight) || (isLight && afterText))
                longest = std::max(longest, run);
            afterText = isText;
            afterLight = isLight;
            run = 0;
        } else {
            ++run;
        }
    }
    return longest;
}

} // namespace

// What the board shows on a screen: filling it at a scale, while the list scrolls, and in the
// high-contrast look.
class TestBoardScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theListIsWhereTheScaledLayoutPutsIt_data() {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1080p") << QSize(1920, 1080);
        QTest::newRow("4K") << QSize(3840, 2160);
        QTest::newRow("5:4") << QSize(1280, 1024);
    }
    void theListIsWhereTheScaledLayoutPutsIt() {
        QFETCH(QSize, screen);
        LiveBoard live;
        live.day.schedule(kDay);
        live.startAndShowList();
        FrmTarvelo& window = live.window();
        fillScreen(window, screen);
        const BoardScale scale = window.scale();
        QCOMPARE(scale, BoardScale::filling(screen));
        const QImage shown = painted(window);
        QCOMPARE(shown.size(), screen);

        // Beyond the board, only the background colour.
        const QRect board = scale.boardRect();
        const QColor background = window.palette().color(QPalette::HighlightedText);
        for (int y = 0; y < screen.height(); y += 7)
            for (int x = 0; x < screen.width(); x += 3)
                if (!board.contains(x, y))
                    QCOMPARE(shown.pixelColor(x, y), background);

        // Each line's text fills its box of the board's layout, scaled: not drawn at the
        // board's own size, nor elsewhere.
        const TickerSurface& surface = window.PicGrupos();
        const QRect surfaceOnBoard = window.boardGeometry(surface);
        const auto& lines = surface.printedLines();
        QVERIFY(lines.size() >= 6);
        for (qsizetype i = 0; i < 6; ++i) {
            const auto& line = lines[i];
            const double height = surface.textHeight(line.text);
            const QRectF onBoard(surfaceOnBoard.x() + line.x, surfaceOnBoard.y() + line.y,
                                 surface.textWidth(line.text), height);
            const QRect box(QPoint(scale.x(onBoard.left()), scale.y(onBoard.top())),
                            QPoint(scale.x(onBoard.right()) - 1, scale.y(onBoard.bottom()) - 1));
            // A line 1 starts on the last row of its entry's rule, which spans the board.
            const QRect rows(board.left(), box.top() + scale.toPixels(1) + 1, board.width(),
                             box.height() - scale.toPixels(1) - 1);
            const QRect ink = inkIn(shown, rows, colorFromValue(line.color));
            const QString where =
                QStringLiteral("line %1 \"%2\": ink %3,%4 %5x%6, box %7,%8 %9x%10")
                    .arg(i)
                    .arg(line.text)
                    .arg(ink.x())
                    .arg(ink.y())
                    .arg(ink.width())
                    .arg(ink.height())
                    .arg(box.x())
                    .arg(box.y())
                    .arg(box.width())
                    .arg(box.height());
            // A glyph may reach a board pixel or so beyond its advance (the hook of a J).
            const int slack = scale.toPixels(1) + 1;
            QVERIFY2(box.adjusted(-slack, -slack, slack, slack).contains(ink), qPrintable(where));
            QVERIFY2(ink.width() > 0.8 * box.width(), qPrintable(where));
            QVERIFY2(ink.height() > 0.5 * box.height(), qPrintable(where));
            QVERIFY2(qAbs(ink.center().x() - box.center().x()) <= 1.5 * scale.factor() + 1,
                     qPrintable(where));
        }
    }

    void glyphEdgesAreDrawnAtTheScreensResolution() {
        LiveBoard live;
        live.day.schedule(kDay);
        live.startAndShowList();
        fillScreen(live.window(), QSize(3840, 2160));
        const BoardScale scale = live.window().scale();
        const QImage shown = painted(live.window());

        // The same board at its own size, enlarged to the same scale.
        LiveBoard small;
        small.day.schedule(kDay);
        small.startAndShowList();
        small.window().show();
        const QImage enlarged =
            painted(small.window())
                .scaled(scale.boardRect().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

        // A row through the middle of the first entry's group, across its text.
        const TickerSurface& surface = live.window().PicGrupos();
        const auto& line = surface.printedLines().constFirst();
        QCOMPARE(line.text, QStringLiteral("HILL IH"));
        const double middle = live.window().boardGeometry(surface).y() + line.y +
                              QFontMetricsF(surface.font()).ascent() * 0.6;
        const double left = line.x - 2;
        const double right = line.x + surface.textWidth(line.text) + 2;
        const QColor text = colorFromValue(line.color);
        const int sharp = longestEdge(shown, scale.y(middle), scale.x(left), scale.x(right), text);
        const int blurred = longestEdge(enlarged, scale.y(middle) - scale.origin().y(),
                                        scale.x(left) - scale.origin().x(),
                                        scale.x(right) - scale.origin().x(), text);
        QVERIFY2(sharp <= 2, qPrintable(QString::number(sharp)));
        QVERIFY2(blurred > 2, qPrintable(QString::number(blurred))); // what the test would catch
    }

    void scrollingShowsWhatAFreshPaintShows_data() {
        QTest::addColumn<QSize>("screen"); // empty: the board's own window
        QTest::addColumn<int>("lines");
        QTest::newRow("own window") << QSize() << 20;
        QTest::newRow("own window, short surfaces") << QSize() << 4;
        QTest::newRow("1080p") << QSize(1920, 1080) << 20;
        QTest::newRow("5:4, short surfaces") << QSize(1280, 1024) << 4;
    }
    void scrollingShowsWhatAFreshPaintShows() {
        QFETCH(QSize, screen);
        QFETCH(int, lines);
        LiveBoard live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("32767"));
        live.day.file.setCfg(settings::kAvanceLetrero, QStringLiteral("7"));
        live.day.file.setCfg(settings::kLineasLetrero, QString::number(lines));
        // The test takes every step itself: the board's own timer, a precise one, would take
        // more between a step and the comparison of what is shown with a fresh paint.
        live.day.file.setCfg(settings::kIntervaloLetrero, QStringLiteral("60000"));
        live.startAndShowList();
        FrmTarvelo& window = live.window();
        if (screen.isValid())
            fillScreen(window, screen);
        else
            window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect loop = window.boardGeometry(window.PicGrupos());
        const int steps = 3 * (57 + 2 * loop.height()) / 7; // past the seam more than once
        int wraps = 0;
        for (int step = 1; step <= steps; ++step) {
            const int top = window.boardGeometry(window.PicGrupos()).y();
            live.cycle().tick();
            wraps += window.boardGeometry(window.PicGrupos()).y() > top ? 1 : 0;
            // One right under the other on the screen too: no seam of a pixel opens or closes.
            QCOMPARE(qAbs(window.picGrupos1().y() - window.PicGrupos().y()),
                     window.PicGrupos().height());
            // The list moves the scaled step: as many screen lengths a second as on the board.
            for (const TickerSurface* surface : {&window.PicGrupos(), &window.picGrupos1()})
                QVERIFY(qAbs(surface->y() - window.scale().y(window.boardGeometry(*surface).y())) <=
                        1);
            if (step == steps / 2)
                window.PicProxGrupos().hide(); // the list shows under where it was
            QCoreApplication::processEvents();
            if (step % 5 == 0 || step == steps) {
                const QImage shownNow = onScreen(window);
                QVERIFY2(shownNow == painted(window),
                         qPrintable(QStringLiteral("step %1").arg(step)));
            }
        }
        QVERIFY(wraps >= 1);
    }

    void aDoubleClickGoesBackToTheBoardsOwnWindow() {
        LiveBoard live;
        live.day.schedule(kDay);
        live.startAndShowList();
        fillScreen(live.window(), QSize(1920, 1080));
        live.cycle().runKeyCommand(u't'); // the message screen, which takes the double-click
        QTest::mouseDClick(&live.window().pbMsg(), Qt::LeftButton, {}, QPoint(300, 300));
        FrmTarvelo& window = live.window();
        QVERIFY(!window.fillsScreen());
        QVERIFY(window.scale().isIdentity());
        QCOMPARE(window.size(), QSize(800, 600));
        QCOMPARE(window.frmHora().geometry(), QRect(-2, 521, 839, 79));
        QCOMPARE(window.PicGrupos().geometry(), QRect(0, 57, 802, window.PicGrupos().height()));

        // The list is drawn again at the board's own size, as a board that never filled the
        // screen drew it.
        LiveBoard never;
        never.day.schedule(kDay);
        never.startAndShowList();
        QCOMPARE(window.PicGrupos().image(), never.window().PicGrupos().image());
        QCOMPARE(window.picGrupos1().image(), never.window().picGrupos1().image());
    }

    void highContrastMarksThePlacesWithoutColour() {
        LiveBoard live;
        live.window().setHighContrast(true);
        live.day.schedule(kDay);
        live.startAndShowList();
        live.window().show();
        const QImage shown = painted(live.window());
        // Nothing in the whole window has a hue: black, white and greys only.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb pixel = shown.pixel(x, y);
                QVERIFY2(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }

        // The places: the next group white on a black band, the one after it black on grey,
        // the rest black on white. Left of the text, the band alone shows.
        const TickerSurface& surface = live.window().PicGrupos();
        const QImage list = surface.image();
        const auto& lines = surface.printedLines();
        const struct {
            QColor band;
            QColor text;
        } places[] = {{QColor(0, 0, 0), QColor(255, 255, 255)},
                      {QColor(170, 170, 170), QColor(0, 0, 0)},
                      {QColor(255, 255, 255), QColor(0, 0, 0)},
                      {QColor(255, 255, 255), QColor(0, 0, 0)}};
        for (int entry = 0; entry < 4; ++entry) {
            for (int part = 0; part < 2; ++part) {
                const auto& line = lines[2 * entry + part];
                const int middle = int(line.y + surface.textHeight(line.text) / 2);
                QCOMPARE(list.pixelColor(3, middle), places[entry].band);
                QCOMPARE(colorFromValue(line.color), places[entry].text);
                const QRect text(int(line.x), int(line.y) + 2, int(surface.textWidth(line.text)),
                                 int(surface.textHeight(line.text)) - 4);
                QVERIFY(!inkIn(list, text, places[entry].text).isEmpty());
            }
        }
        // What the board shows, in words, keeps the places and their colours.
        QCOMPARE(live.cycle().state().entries.value(0).place, EntryPlace::Next);
        QCOMPARE(
            live.cycle().state().toJson()[QStringLiteral("entries")][1][QStringLiteral("color")],
            32896);
    }
};

TARVELO_GUI_TEST_MAIN(TestBoardScreen)
#include "tst_boardscreen.moc"
