/*
 * Finds the factor and offset that fit the board in a window, and maps rectangles with them.
 */
#include "board/boardscale.h"

#include <algorithm>

namespace tarvelo {

BoardScale BoardScale::filling(QSize window) {
    if (window.isEmpty())
        return {};
    // A window of 1920 x 1080 gives min(2.391, 1.791): a board of 1438 x 1080 at x 241.
    const double factor = std::min(double(window.width()) / kBoardSize.width(),
                                   double(window.height()) / kBoardSize.height());
    const BoardScale sized(factor, QPoint());
    const QRect board = sized.boardRect();
    return BoardScale(factor, QPoint((window.width() - board.width()) / 2,
                                     (window.height() - board.height()) / 2));
}

// At factor 1.5, the one-pixel columns 0 and 1 become 2 and 1 pixels wide.
QRect BoardScale::rect(const QRect& board) const {
    const int left = x(board.x());
    const int top = y(board.y());
    return QRect(left, top, x(board.x() + board.width()) - left,
                 y(board.y() + board.height()) - top);
}

} // namespace tarvelo
