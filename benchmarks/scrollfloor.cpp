// tarvelo-scrollfloor: the least a Qt Widgets program does to scroll a picture across its window,
// the floor against which the board's painting is measured (scripts/paint-floor.sh). One picture,
// rendered beforehand (the board's own snapshot), fills a borderless window of its size and moves
// up by a step at every tick of a timer, in an endless loop. With --blit the window scrolls what
// it already shows and paints only the strip that comes in; without it, every step repaints the
// whole window.
//
// Usage: tarvelo-scrollfloor PICTURE [--at X,Y] [--step PIXELS] [--interval MS] [--blit]
// A fractional step moves by whole pixels that add up to it (1.5: 1, 2, 1, 2, ...), as the board
// moves at a scale.
#include <QApplication>
#include <QCommandLineParser>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>

namespace {

class Scroller : public QWidget {
public:
    Scroller(const QPixmap& picture, double step, bool blit)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_picture(picture), m_step(step),
          m_blit(blit) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(m_picture.deviceIndependentSize().toSize());
    }

    void advance() {
        ++m_ticks;
        const int offset = static_cast<int>(std::lround(m_step * m_ticks)) % height();
        const int moved = (offset - m_offset + height()) % height();
        m_offset = offset;
        if (m_blit)
            scroll(0, -moved);
        else
            update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setClipRegion(event->region());
        // The picture, and its top again under it: an endless loop.
        painter.drawPixmap(0, -m_offset, m_picture);
        painter.drawPixmap(0, height() - m_offset, m_picture);
    }

private:
    QPixmap m_picture;
    double m_step;
    bool m_blit;
    long m_ticks = 0;
    int m_offset = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("picture"), QStringLiteral("PNG to scroll"));
    parser.addOption({QStringLiteral("at"), QStringLiteral("Window place."), QStringLiteral("X,Y"),
                      QStringLiteral("0,0")});
    parser.addOption({QStringLiteral("step"), QStringLiteral("Pixels per tick."),
                      QStringLiteral("PIXELS"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("interval"), QStringLiteral("Milliseconds between ticks."),
                      QStringLiteral("MS"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("blit"), QStringLiteral("Scroll what is shown; paint only "
                                                             "the strip that comes in.")});
    parser.addHelpOption();
    parser.process(app);
    const QPixmap picture(parser.positionalArguments().value(0));
    const QStringList at = parser.value(QStringLiteral("at")).split(QLatin1Char(','));
    bool stepOk = false;
    const double step = parser.value(QStringLiteral("step")).toDouble(&stepOk);
    if (picture.isNull() || at.size() != 2 || !stepOk || step <= 0) {
        std::fprintf(stderr, "usage: tarvelo-scrollfloor PICTURE [--at X,Y] [--step PIXELS] "
                             "[--interval MS] [--blit]\n");
        return 2;
    }
    Scroller scroller(picture, step, parser.isSet(QStringLiteral("blit")));
    scroller.move(at[0].toInt(), at[1].toInt());
    scroller.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &scroller, [&scroller] { scroller.advance(); });
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(parser.value(QStringLiteral("interval")).toInt());
    return QApplication::exec();
}
