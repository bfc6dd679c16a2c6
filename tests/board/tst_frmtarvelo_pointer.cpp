/*
 * Sends hand-made mouse events to the surfaces of the board window and checks that dragging on the
 * message screen moves the window and that a double click there restores its size. Each test gets
 * a fresh window at (100, 200), so the expected places are that corner plus the pointer's travel.
 * A press stores the grabbed point, a move shifts the window by the distance from it, and a
 * release clears it. A stored x of 0 means that no drag is under way.
 */
#include "board/frmtarvelo.h"
#include "support/liveboard.h"

#include <QMouseEvent>

#include <memory>

using namespace tarvelo;

namespace {

// Delivers a pointer event to a surface as the window system would, at a point of its pixels.
void pointer(QWidget& surface, QEvent::Type type, QPointF local) {
    // A move is caused by no button yet reports the left one as held, while a release names the
    // left button but no longer holds it. Qt mouse events carry these two facts separately.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // The global point is worked out at each call, so the same local point gives a new screen
    // position once the window has moved.
    QMouseEvent event(type, local, surface.mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&surface, &event);
}

} // namespace

class TestFrmTarveloPointer : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FrmTarvelo> m_board;
    // Borrowed from m_board, and valid only between init() and cleanup().
    FrmTarvelo* m_window = nullptr;

private Q_SLOTS:
    void init() {
        m_board = std::make_unique<FrmTarvelo>();
        m_window = m_board.get();
        m_window->move(100, 200);
    }
    void cleanup() { m_board.reset(); }

    void aPressRemembersTheGrabbedPoint_data() {
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("whole") << QPointF(120, 40) << 120 << 40;
        // A half goes to the even neighbour: 100.5 becomes 100, but 101.5 becomes 102.
        QTest::newRow("half to even below") << QPointF(100.5, 40.5) << 100 << 40;
        QTest::newRow("half to even above") << QPointF(101.5, 41.5) << 102 << 42;
        QTest::newRow("left edge") << QPointF(0.4, 40) << 0 << 40;
    }
    void aPressRemembersTheGrabbedPoint() {
        QFETCH(QPointF, press);
        QFETCH(int, x);
        QFETCH(int, y);
        pointer(m_window->pbMsg(), QEvent::MouseButtonPress, press);
        QCOMPARE(m_window->iXRaton(), x);
        QCOMPARE(m_window->iYRaton(), y);
        pointer(m_window->pbMsg(), QEvent::MouseButtonRelease, press);
        QCOMPARE(m_window->iXRaton(), qint16(0));
        QCOMPARE(m_window->iYRaton(), qint16(0));
    }

    void draggingMovesTheWindowWithThePointer_data() {
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("moveTo");
        QTest::addColumn<QPoint>("place");
        // The new place is (100, 200) plus moveTo minus press: here (10, 5) further, so (110,
        // 205).
        QTest::newRow("right and down")
            << QPointF(200, 100) << QPointF(210, 105) << QPoint(110, 205);
        QTest::newRow("left and up") << QPointF(200, 100) << QPointF(170, 80) << QPoint(70, 180);
        QTest::newRow("press at x 0: no drag")
            << QPointF(0, 100) << QPointF(10, 105) << QPoint(100, 200);
        // 0.5 rounds to the even 0, so this press behaves like the one exactly at the left edge.
        QTest::newRow("x rounding to 0: no drag")
            << QPointF(0.5, 100) << QPointF(10, 105) << QPoint(100, 200);
    }
    void draggingMovesTheWindowWithThePointer() {
        QFETCH(QPointF, press);
        QFETCH(QPointF, moveTo);
        QFETCH(QPoint, place);
        PictureSurface& screen = m_window->pbMsg();
        pointer(screen, QEvent::MouseButtonPress, press);
        pointer(screen, QEvent::MouseMove, moveTo);
        QCOMPARE(m_window->pos(), place);
        // The window followed: the pointer is over the grabbed point again and a move there
        // changes nothing.
        const QPoint grabbed = place - QPoint(100, 200);
        // In the first row grabbed is (10, 5), which brings this move back to the press point
        // (200, 100). In the no-drag rows it is (0, 0) and the earlier move is simply repeated.
        pointer(screen, QEvent::MouseMove, moveTo - grabbed);
        QCOMPARE(m_window->pos(), place);
        pointer(screen, QEvent::MouseButtonRelease, moveTo - grabbed);
        // After the release the pointer moves freely.
        pointer(screen, QEvent::MouseMove, QPointF(300, 300));
        // A grab still held would have taken the first row's window on to (210, 405).
        QCOMPARE(m_window->pos(), place);
        QCOMPARE(m_window->size(), QSize(803, 603));
    }

    void onlyTheMessageScreenDragsTheWindow() {
        const QList<PictureSurface*> others = {&m_window->PicGrupos(), &m_window->picGrupos1(),
                                               &m_window->PicProxGrupos(), &m_window->frmHora()};
        for (PictureSurface* surface : others) {
            // The press is away from x 0, so a surface that did drag would shift the window by
            // (30, 20) and fail the position check.
            pointer(*surface, QEvent::MouseButtonPress, QPointF(50, 20));
            pointer(*surface, QEvent::MouseMove, QPointF(80, 40));
            pointer(*surface, QEvent::MouseButtonRelease, QPointF(80, 40));
            QCOMPARE(m_window->iXRaton(), qint16(0));
            QCOMPARE(m_window->pos(), QPoint(100, 200));
        }
    }

    // The window keeps its corner (30, 40) and only its size goes back, to 800 by 600. The bottom
    // bar returns to y 521, where its height of 79 ends exactly at 600. The header and group
    // surfaces are measured after the resize, so they must come through the double click
    // untouched.
    void doubleClickRestoresTheFirstSize() {
        m_window->setGeometry(30, 40, 1024, 768);
        m_window->frmHora().move(-2, 700);
        const QRect header = m_window->PicProxGrupos().geometry();
        const QRect groups = m_window->PicGrupos().geometry();
        pointer(m_window->pbMsg(), QEvent::MouseButtonPress, QPointF(50, 50));
        pointer(m_window->pbMsg(), QEvent::MouseButtonRelease, QPointF(50, 50));
        pointer(m_window->pbMsg(), QEvent::MouseButtonDblClick, QPointF(50, 50));
        QCOMPARE(m_window->geometry(), QRect(30, 40, 800, 600));
        QCOMPARE(m_window->frmHora().geometry(), QRect(-2, 521, 839, 79));
        QCOMPARE(m_window->pbMsg().geometry(), QRect(-2, -4, 806, 605));
        QCOMPARE(m_window->PicProxGrupos().geometry(), header);
        QCOMPARE(m_window->PicGrupos().geometry(), groups);
    }
};

TARVELO_GUI_TEST_MAIN(TestFrmTarveloPointer)
#include "tst_frmtarvelo_pointer.moc"
