/*
 * Drives one TickerSurface through its drawing calls and reads the result back as an image. Before
 * each test a surface of 120 by 90 gets a colour, a picture, a font and a red drawing colour, and
 * a snapshot of it is kept. Tests then set the current position, draw with box or print, and
 * compare the new image with that snapshot, so what differs is what was drawn. Box and print both
 * start at the current position and leave it changed, so the order of calls matters.
 */
#include "board/surfaces.h"
#include "support/liveboard.h"

#include <algorithm>

using namespace tarvelo;

namespace {

// Green, blue and the red used for drawing are all distinct, so one pixel tells which layer is on
// top.
const QColor kBack(10, 200, 30);
const QColor kPictureColour(0, 0, 255);

// The surface's picture: a solid block smaller than the surface, so the colour fills the rest.
QImage smallPicture() {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(kPictureColour);
    return picture;
}

// The pixels of `shown` that differ from `blank`.
QList<QPoint> changedPixels(const QImage& shown, const QImage& blank) {
    // Both images must have the same size, because `blank` is read at the coordinates of `shown`.
    QList<QPoint> changed;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != blank.pixel(x, y))
                changed.append(QPoint(x, y));
    return changed;
}

} // namespace

class TestTickerSurface : public QObject {
    Q_OBJECT

private:
    TickerSurface* m_surface = nullptr;
    QImage m_blank; // what the surface shows before anything is drawn

private Q_SLOTS:
    void init() {
        m_surface = new TickerSurface(QStringLiteral("PicGrupos"), nullptr);
        m_surface->resize(120, 90);
        m_surface->setBackColor(kBack);
        m_surface->setPicture(smallPicture());
        m_surface->setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        m_surface->setForeColor(0x0000FF); // red
        // Taken after the colour and picture are set; any earlier and the background itself would
        // count as drawing.
        m_blank = m_surface->image();
    }
    void cleanup() { delete m_surface; }

    void backgroundIsPictureUnscaledOverColour() {
        QCOMPARE(m_blank.size(), QSize(120, 90));
        // The 40 by 30 picture covers x 0 to 39 and y 0 to 29, so (39, 29) is its last pixel, and
        // (40, 29) and (39, 30) are the first beyond it on either side.
        QCOMPARE(m_blank.pixelColor(0, 0), kPictureColour);
        QCOMPARE(m_blank.pixelColor(39, 29), kPictureColour);
        QCOMPARE(m_blank.pixelColor(40, 29), kBack);
        QCOMPARE(m_blank.pixelColor(39, 30), kBack);
        QCOMPARE(m_blank.pixelColor(119, 89), kBack);
        // A picture larger than the surface is cut off, not shrunk.
        QImage large(400, 300, QImage::Format_RGB32);
        large.fill(Qt::white);
        // The single black pixel lands on the surface's last pixel only without scaling; shrunk to
        // 120 by 90 it would end up near (35, 26).
        large.setPixelColor(119, 89, Qt::black);
        m_surface->setPicture(large);
        QCOMPARE(m_surface->image().pixelColor(119, 89), QColor(Qt::black));
        QCOMPARE(m_surface->image().pixelColor(118, 89), QColor(Qt::white));
    }

    void textColourHasRedInTheLowByte_data() {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("red") << 0x0000FFu << QColor(255, 0, 0);
        QTest::newRow("green") << 0x00FF00u << QColor(0, 255, 0);
        QTest::newRow("blue") << 0xFF0000u << QColor(0, 0, 255);
        QTest::newRow("navy") << 0x800000u << QColor(0, 0, 128);
        // Three different bytes show up any swap: 0x40, the low byte, is red, 0x30 green and 0x20
        // blue.
        QTest::newRow("mixed") << 0x203040u << QColor(0x40, 0x30, 0x20);
    }
    void textColourHasRedInTheLowByte() {
        QFETCH(quint32, value);
        QFETCH(QColor, colour);
        QCOMPARE(colorFromValue(value), colour);
        QCOMPARE(valueFromColor(colour), value);
        m_surface->setForeColor(value);
        // The current position is the box's first corner, so (60, 50) lies on the outline.
        m_surface->setCurrentX(60);
        m_surface->setCurrentY(50);
        m_surface->box(10, 10);
        QCOMPARE(m_surface->image().pixelColor(60, 50), colour);
    }

    void boxOutlinesBothCornersAndMovesThePosition_data() {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QPoint>("first");
        QTest::addColumn<QPoint>("second");
        QTest::newRow("down right")
            << QPointF(50, 40) << QPointF(20, 10) << QPoint(50, 40) << QPoint(70, 50);
        QTest::newRow("up left") << QPointF(90, 80) << QPointF(-30, -20) << QPoint(90, 80)
                                 << QPoint(60, 60);
        // The far corner is the rounded sum: 40.75 + 10.5 = 51.25 gives 51, where adding the
        // rounded parts, 41 + 11, would give 52.
        QTest::newRow("fractional")
            << QPointF(50.25, 40.75) << QPointF(20.5, 10.5) << QPoint(50, 41) << QPoint(71, 51);
    }
    void boxOutlinesBothCornersAndMovesThePosition() {
        QFETCH(QPointF, start);
        QFETCH(QPointF, offset);
        QFETCH(QPoint, first);
        QFETCH(QPoint, second);
        m_surface->setCurrentX(start.x());
        m_surface->setCurrentY(start.y());
        m_surface->box(offset.x(), offset.y());
        // The position keeps its fractions, 70.75 in the fractional row, although the pixels are
        // rounded.
        QCOMPARE(m_surface->currentX(), start.x() + offset.x());
        QCOMPARE(m_surface->currentY(), start.y() + offset.y());

        // QRect needs its top-left corner first, so "up left" is turned round to run from (60, 60)
        // to (90, 80). Both corners are included, making it 31 wide.
        const QRect outline(
            QPoint(std::min(first.x(), second.x()), std::min(first.y(), second.y())),
            QPoint(std::max(first.x(), second.x()), std::max(first.y(), second.y())));
        const QImage shown = m_surface->image();
        const QColor red(255, 0, 0);
        for (const QPoint& corner :
             {outline.topLeft(), outline.topRight(), outline.bottomLeft(), outline.bottomRight()})
            QVERIFY2(shown.pixelColor(corner) == red,
                     qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
        // Only the outline changed: its inside and everything around it keep the background.
        for (const QPoint& pixel : changedPixels(shown, m_blank)) {
            // Shrinking the rectangle by one on each side leaves its inside; what remains is a
            // border one pixel thick.
            const bool onOutline =
                outline.contains(pixel) && !outline.adjusted(1, 1, -1, -1).contains(pixel);
            QVERIFY2(onOutline, qPrintable(QStringLiteral("%1,%2").arg(pixel.x()).arg(pixel.y())));
        }
        // Having no stray pixels, the full count proves there are no gaps. "down right" is 21 by
        // 11: 2 * 32 - 4 = 60, as each corner belongs to two sides.
        QCOMPARE(changedPixels(shown, m_blank).size(),
                 2 * (outline.width() + outline.height()) - 4);
    }

    void printDrawsOneLineAndMovesDown() {
        m_surface->setCurrentX(7.5);
        m_surface->setCurrentY(3.25);
        const double height = m_surface->textHeight(QStringLiteral("Prueba"));
        const double width = m_surface->textWidth(QStringLiteral("Prueba"));
        QVERIFY(height > 0);
        QVERIFY(width > 0);
        m_surface->print(QStringLiteral("Prueba"));
        QCOMPARE(m_surface->currentX(), 0.0);
        QCOMPARE(m_surface->currentY(), 3.25 + height);

        const QList<QPoint> changed = changedPixels(m_surface->image(), m_blank);
        QVERIFY(!changed.isEmpty());
        // Everything drawn lies in the line's box whose top-left is the drawing position.
        const QRectF line(7.5 - 1, 3.25 - 1, width + 2, height + 2);
        for (const QPoint& pixel : changed)
            QVERIFY2(line.contains(pixel),
                     qPrintable(QStringLiteral("%1,%2").arg(pixel.x()).arg(pixel.y())));

        // The next line starts at the left edge, one line lower.
        m_surface->print(QStringLiteral("Prueba"));
        QCOMPARE(m_surface->currentY(), 3.25 + 2 * height);
        const QList<QPoint> both = changedPixels(m_surface->image(), m_blank);
        QVERIFY(std::any_of(both.cbegin(), both.cend(),
                            [&](const QPoint& p) { return p.y() > 3.25 + height; }));
        // The first line's pixels start at x 6.5 or later, so anything left of 7 comes from the
        // second.
        QVERIFY(std::any_of(both.cbegin(), both.cend(), [](const QPoint& p) { return p.x() < 7; }));
    }

    void textHeightIsOneLineOfTheFont() {
        // Equal heights for such different shapes show that the font decides, not the ink.
        QCOMPARE(m_surface->textHeight(QStringLiteral("Prueba")),
                 m_surface->textHeight(QStringLiteral("_")));
        const double small = m_surface->textHeight(QStringLiteral("Prueba"));
        m_surface->setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
        // Twice the point size should nearly double the height; 1.5 leaves room for rounded
        // metrics.
        QVERIFY(m_surface->textHeight(QStringLiteral("Prueba")) > 1.5 * small);
        QVERIFY(m_surface->textWidth(QStringLiteral("Prueba Prueba")) >
                m_surface->textWidth(QStringLiteral("Prueba")));
    }

    void clearRemovesTheDrawingButKeepsTheBackground() {
        m_surface->setCurrentX(5);
        m_surface->setCurrentY(5);
        m_surface->print(QStringLiteral("Prueba"));
        m_surface->box(60, 40);
        // Without this check, the final comparison would also pass if nothing had been drawn.
        QVERIFY(m_surface->image() != m_blank);
        m_surface->clear();
        QCOMPARE(m_surface->currentX(), 0.0);
        QCOMPARE(m_surface->currentY(), 0.0);
        QCOMPARE(m_surface->image(), m_blank);
    }

    void drawingSurvivesResizeAndMove() {
        m_surface->setCurrentX(100);
        m_surface->setCurrentY(80);
        m_surface->box(10, 5);
        m_surface->move(0, -40);
        m_surface->resize(120, 200);
        const QImage shown = m_surface->image();
        QCOMPARE(shown.size(), QSize(120, 200));
        QCOMPARE(shown.pixelColor(100, 80), QColor(255, 0, 0));
        QCOMPARE(shown.pixelColor(110, 85), QColor(255, 0, 0));
        // Row 150 did not exist at the old height of 90, so the added area must be filled with the
        // background colour.
        QCOMPARE(shown.pixelColor(105, 150), kBack);
    }
};

TARVELO_GUI_TEST_MAIN(TestTickerSurface)
#include "tst_tickersurface.moc"
