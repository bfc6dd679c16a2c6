#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cmath>

namespace tarvelo {

// The board's own size: its layout is made for a window of 803 × 603 pixels.
inline constexpr QSize kBoardSize(803, 603);

// Where a pixel of the board's own layout falls on the window: multiplied by a factor and moved
// by an offset. The identity unless the board fills a screen.
class BoardScale {
public:
    BoardScale() = default;

    // The largest factor at which the whole board fits in a window of this size, centred: the
    // board keeps its proportions and the rest of the window is left to the background.
    static BoardScale filling(QSize window);

    double factor() const { return m_factor; }
    QPoint origin() const { return m_origin; }
    bool isIdentity() const { return m_factor == 1 && m_origin.isNull(); }

    // A coordinate of the board on the window, rounded to the nearest pixel.
    int x(double boardX) const { return m_origin.x() + toPixels(boardX); }
    int y(double boardY) const { return m_origin.y() + toPixels(boardY); }
    // A length of the board in window pixels.
    int toPixels(double board) const { return static_cast<int>(std::lround(board * m_factor)); }
    // A rectangle of the board on the window. Its edges are mapped one by one, so rectangles
    // that adjoin on the board adjoin on the window, with no gap and no overlap.
    QRect rect(const QRect& board) const;
    // The whole board on the window.
    QRect boardRect() const { return rect(QRect(QPoint(), kBoardSize)); }

    bool operator==(const BoardScale&) const = default;

private:
    BoardScale(double factor, QPoint origin) : m_factor(factor), m_origin(origin) {}

    double m_factor = 1;
    QPoint m_origin;
};

} // namespace tarvelo
