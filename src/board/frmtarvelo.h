#pragma once

#include "board/boardscale.h"
#include "board/boardtimer.h"
#include "board/surfaces.h"
#include "cycle/boardstate.h"
#include "cycle/boardview.h"

#include <QHash>
#include <QLabel>
#include <QRegion>
#include <QTime>
#include <QWidget>

#include <memory>

namespace tarvelo {

// The board window: a borderless window of fixed layout holding, front to back, the message
// screen, the header strip, the bottom bar and the two ticker surfaces over its own picture.
//
// The window shows the two ticker surfaces itself, under everything else: they keep what is
// drawn on them, their place in the loop, the keys and the pointer, but a scroll step only
// moves the picture of the list area, instead of having the window system move two surfaces
// under the header strip and the bottom bar and put the whole window together again.
//
// The layout is the board's own, in pixels of an 803 x 603 window. Filling a screen, the whole
// board is shown at a scale (BoardScale): every place and size, the fonts, the pictures and the
// scroll step are multiplied, text and rules drawn at the screen's resolution.
class FrmTarvelo : public QWidget, public BoardView {
    Q_OBJECT

public:
    explicit FrmTarvelo(QWidget* parent = nullptr);

    // Draws what the board shows: only what differs from what it drew last.
    void render(const BoardState& state);

    // What only the window does for the refresh cycle: the timer and the list's surfaces.
    void setTimerEnabled(bool enabled) override;
    void setTimerInterval(qint32 milliseconds) override;
    void sizeList(qint16 fontSize, qint16 lines) override;
    void scrollList(int pixels) override;

    PictureSurface& pbMsg() { return *m_pbMsg; }
    QLabel& lblMsg() { return *m_lblMsg; }
    QLabel& lblAviso() { return *m_lblAviso; }
    PictureSurface& PicProxGrupos() { return *m_picProxGrupos; }
    QLabel& Label1() { return *m_label1; }
    PictureSurface& frmHora() { return *m_frmHora; }
    QLabel& lblRetraso() { return *m_lblRetraso; }
    QLabel& lblHora() { return *m_lblHora; }
    TickerSurface& PicGrupos() { return *m_picGrupos; }
    TickerSurface& picGrupos1() { return *m_picGrupos1; }
    BoardTimer& tmrControlTarvelo() { return *m_tmrControlTarvelo; }

    // The board fills the window, whatever its size, keeping its proportions (the rest of the
    // window in the background colour); it is then given the size of its screen. Off, the
    // board's own layout, pixel for pixel, whatever the window's size.
    void setFillsScreen(bool fills);
    bool fillsScreen() const { return m_fillsScreen; }
    const BoardScale& scale() const { return m_scale; }
    // Where an element is in the board's own layout (in its container).
    QRect boardGeometry(const QWidget& element) const { return m_board.value(&element); }

    // The look for washed-out projectors: black on white without pictures, and the places of the
    // entries told apart by bands (black, grey, none) instead of red, olive and green (see
    // entryLook). Set before start-up.
    void setHighContrast(bool high);
    bool highContrast() const { return m_highContrast; }

    // The pointer on the message screen: a press remembers where the window was grabbed, a move
    // drags the window by the pointer's way from there, a release ends the drag.
    void grabWindow(QPointF position);
    void dragWindow(QPointF position);
    void releaseWindow();
    // A double-click gives the window its first size, 800 x 600, with the bottom bar on its
    // lower edge; a board that filled its screen goes back to its own layout.
    void restoreWindowSize();
    qint16 iXRaton() const { return m_iXRaton; }
    qint16 iYRaton() const { return m_iYRaton; }

Q_SIGNALS:
    // The character code of a key typed on the window, the message screen or a ticker surface
    // (0 for keys that type no character); the header strip and the bottom bar pass none on.
    void keyTyped(qint16 keyAscii);
    // The window system is closing the window.
    void closing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    // Places every element by its board geometry at the present scale.
    void layOut();
    void place(QWidget* element);
    // The ticker surfaces: one lying right under the other stays so at any scale.
    void placeList();
    // The part of the window where the list shows: the ticker surfaces, less what covers them.
    QRegion listArea() const;
    QColor backgroundColor() const;
    // The window's colour and picture, at its size and scale, within the part.
    void paintBackground(QPainter& painter, const QRect& part) const;
    // Clears both ticker surfaces and paints the entries on each alike.
    void paintList(const QList<BoardEntry>& entries);
    void showReport(const QString& text);

    QImage m_background;
    BoardScale m_scale;
    bool m_fillsScreen = false;
    bool m_highContrast = false;
    BoardState m_drawn = BoardState::atStart(); // what the labels and the list show
    QList<QWidget*> m_elements;                 // containers before what they hold
    QHash<const QWidget*, QRect> m_board;       // board geometry of each element

    // Created back to front: each is stacked over those made before it.
    TickerSurface* m_picGrupos1 = nullptr;
    TickerSurface* m_picGrupos = nullptr;
    PictureSurface* m_frmHora = nullptr;
    QLabel* m_lblRetraso = nullptr;
    QLabel* m_lblHora = nullptr;
    PictureSurface* m_picProxGrupos = nullptr;
    QLabel* m_label1 = nullptr;
    PictureSurface* m_pbMsg = nullptr;
    QLabel* m_lblMsg = nullptr;
    QLabel* m_lblAviso = nullptr; // a fault of the running board, over everything
    BoardTimer* m_tmrControlTarvelo = nullptr;

    qint16 m_iXRaton = 0; // pointer x where a drag started; 0: no drag
    qint16 m_iYRaton = 0; // pointer y where a drag started
};

} // namespace tarvelo
