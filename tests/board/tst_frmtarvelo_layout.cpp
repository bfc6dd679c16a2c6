/*
 * Builds a bare FrmTarvelo, without a running board, and checks how it looks before anything is
 * shown on it: geometry, fonts, colours, pictures, stacking and tab order. Each test gets a new
 * window from init(), so hiding pbMsg or showing the window in one test does not reach the next.
 * Most widgets are looked up by object name, which makes those names part of what is checked. The
 * last test goes further and carries a delay stored in a database through ComprobarRetraso and a
 * BoardState into the window's banner label.
 */
#include "board/boardfonts.h"
#include "board/frmtarvelo.h"
#include "data/settings.h"
#include "delay/banner.h"
#include "support/fixture.h"
#include "support/liveboard.h"

#include <QFontInfo>

#include <memory>

using namespace tarvelo;

namespace {

// The name of the element the pointer would hit at a point of the window.
QString hitAt(QWidget& window, int x, int y) {
    // childAt() returns the deepest visible child at the point, passing over hidden ones, and null
    // where there is none.
    QWidget* hit = window.childAt(x, y);
    return hit ? hit->objectName() : QStringLiteral("(nothing)");
}

QWidget* element(QWidget& window, const QString& name) {
    return name == window.objectName() ? &window : window.findChild<QWidget*>(name);
}

} // namespace

class TestFrmTarveloLayout : public QObject {
    Q_OBJECT

private:
    // Owns the window; m_window is a plain alias that is valid only between init() and cleanup().
    std::unique_ptr<FrmTarvelo> m_board;
    FrmTarvelo* m_window = nullptr;

private Q_SLOTS:
    // Qt Test calls this before each test function, and in data tests before each row.
    void init() {
        m_board = std::make_unique<FrmTarvelo>();
        m_window = m_board.get();
    }
    void cleanup() { m_board.reset(); }

    // Positions are relative to the container, and a child is clipped to it. Label1 at (4, -4) in
    // PicProxGrupos at (-2, -4) therefore lies at (2, -8) in the window. An empty container name
    // marks the top-level window.
    void elementsArePlacedAsLaidOut_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("caption");
        const QString window = QStringLiteral("frmTarvelo");
        // The window is shown only when start-up has ended.
        QTest::newRow("frmTarvelo")
            << window << QString() << QRect(0, 0, 803, 603) << true << QString();
        QTest::newRow("pbMsg") << QStringLiteral("pbMsg") << window << QRect(-2, -4, 806, 605)
                               << false << QString();
        QTest::newRow("lblMsg") << QStringLiteral("lblMsg") << QStringLiteral("pbMsg")
                                << QRect(8, 123, 785, 403) << true << QStringLiteral("Trofeos");
        QTest::newRow("PicProxGrupos") << QStringLiteral("PicProxGrupos") << window
                                       << QRect(-2, -4, 827, 61) << false << QString();
        QTest::newRow("Label1") << QStringLiteral("Label1") << QStringLiteral("PicProxGrupos")
                                << QRect(4, -4, 798, 67) << false
                                << QStringLiteral("Tarvelo Corregido - Prox.Grupos");
        QTest::newRow("frmHora") << QStringLiteral("frmHora") << window << QRect(-2, 504, 839, 79)
                                 << false << QString();
        QTest::newRow("lblRetraso")
            << QStringLiteral("lblRetraso") << QStringLiteral("frmHora") << QRect(252, 0, 549, 73)
            << false << QStringLiteral("Se está cumpliendo el tarvelo oficial");
        QTest::newRow("lblHora") << QStringLiteral("lblHora") << QStringLiteral("frmHora")
                                 << QRect(4, -14, 245, 109) << false << QStringLiteral("21:45");
        // PicGrupos ends at row 413 and picGrupos1 starts at row 90, so in this initial layout the
        // two overlap, and the stacking order decides which one shows there.
        QTest::newRow("PicGrupos") << QStringLiteral("PicGrupos") << window
                                   << QRect(0, 57, 802, 357) << false << QString();
        QTest::newRow("picGrupos1") << QStringLiteral("picGrupos1") << window
                                    << QRect(0, 90, 802, 415) << false << QString();
    }
    void elementsArePlacedAsLaidOut() {
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QRect, geometry);
        QFETCH(bool, hidden);
        QFETCH(QString, caption);
        QWidget* widget = element(*m_window, name);
        QVERIFY(widget);
        if (container.isEmpty())
            QVERIFY(widget->isWindow());
        else
            QCOMPARE(widget->parentWidget()->objectName(), container);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->isHidden(), hidden);
        // The caption column is compared for labels only. Labels also refuse focus, which keeps
        // them out of the tab order checked further down.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), caption);
            QVERIFY(label->wordWrap());
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        }
    }

    void windowIsBorderlessWithTitleIconAndTimer() {
        QVERIFY(m_window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Tarvelo de la competición"));
        QVERIFY(m_window->windowIcon().availableSizes().contains(QSize(32, 32)));
        BoardTimer* timer = m_window->findChild<BoardTimer*>(QStringLiteral("tmrControlTarvelo"));
        QCOMPARE(timer, &m_window->tmrControlTarvelo());
        QVERIFY(!timer->isEnabled());
        QCOMPARE(timer->interval(), 20);
    }

    // An invalid QColor in the last column marks a label that does not fill its background. Text
    // colours taken from QPalette() follow the system the test runs on, so they are read at run
    // time and not written as numbers.
    void labelsHaveTheirFontsColoursAndAlignment_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<QColor>("opaqueBack");
        const QColor windowText = QPalette().color(QPalette::WindowText);
        QTest::newRow("lblMsg") << QStringLiteral("lblMsg") << 90.0 << false << QColor(0, 0, 0)
                                << true << QColor();
        QTest::newRow("Label1") << QStringLiteral("Label1") << 38.25 << true << windowText << false
                                << QColor();
        QTest::newRow("lblRetraso") << QStringLiteral("lblRetraso") << 24.0 << true
                                    << QColor(0, 0, 128) << true << QColor();
        QTest::newRow("lblHora") << QStringLiteral("lblHora") << 69.75 << true
                                 << QPalette().color(QPalette::ButtonText) << true
                                 << QColor(255, 255, 192);
    }
    void labelsHaveTheirFontsColoursAndAlignment() {
        QFETCH(QString, name);
        QFETCH(double, points);
        QFETCH(bool, bold);
        QFETCH(QColor, text);
        QFETCH(bool, centred);
        QFETCH(QColor, opaqueBack);
        auto* label = m_window->findChild<QLabel*>(name);
        QVERIFY(label);
        // font() gives the family that was asked for, QFontInfo the one the system resolved it to,
        // so both are checked. The second check needs Liberation Sans to be installed.
        QCOMPARE(label->font().family(), QStringLiteral("Arial"));
        // Arial is drawn with its metric-compatible face.
        QCOMPARE(QFontInfo(label->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(label->font().pointSizeF(), points);
        QCOMPARE(label->font().bold(), bold);
        QCOMPARE(label->palette().color(QPalette::WindowText), text);
        QCOMPARE(label->alignment(), (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        QCOMPARE(label->autoFillBackground(), opaqueBack.isValid());
        if (opaqueBack.isValid())
            QCOMPARE(label->palette().color(QPalette::Window), opaqueBack);
    }

    void surfacesHaveTheirPicturesAndColours_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("border");
        QTest::newRow("pbMsg") << QStringLiteral("pbMsg") << QSize(800, 600) << true;
        QTest::newRow("PicProxGrupos")
            << QStringLiteral("PicProxGrupos") << QSize(900, 150) << true;
        QTest::newRow("frmHora") << QStringLiteral("frmHora") << QSize(900, 150) << true;
        QTest::newRow("PicGrupos") << QStringLiteral("PicGrupos") << QSize(800, 1200) << false;
        QTest::newRow("picGrupos1") << QStringLiteral("picGrupos1") << QSize(800, 1200) << false;
    }
    void surfacesHaveTheirPicturesAndColours() {
        QFETCH(QString, name);
        QFETCH(QSize, picture);
        QFETCH(bool, border);
        auto* surface = m_window->findChild<PictureSurface*>(name);
        QVERIFY(surface);
        // This is the size of the stored picture, not of the widget: PicGrupos is laid out at 802
        // by 357 but holds a picture of 800 by 1200.
        QCOMPARE(surface->picture().size(), picture);
        QCOMPARE(surface->hasThinBorder(), border);
    }

    void tickerSurfacesDrawInTheImpactFace() {
        QCOMPARE(m_window->PicGrupos().backColor(), QColor(224, 224, 224));
        // Both surfaces have to pass the same checks. The last one converts the picture to RGB32
        // first, because QImages of different formats do not compare equal even when their pixels
        // look the same.
        for (TickerSurface* surface : {&m_window->PicGrupos(), &m_window->picGrupos1()}) {
            QCOMPARE(surface->font().family(), QStringLiteral("Impact"));
            QCOMPARE(surface->font().pointSizeF(), 15.75);
            QCOMPARE(colorFromValue(surface->foreColor()), QPalette().color(QPalette::WindowText));
            // Its stand-in is a condensed face, narrower than the plain one at the same size.
            const QFontInfo face(surface->font());
            QCOMPARE(face.family(), QString::fromLatin1(kImpactSubstitute));
            // This constructor takes whole points only, so the 16 is replaced by 15.75 on the next
            // line; equal size and weight make the two widths comparable.
            QFont plain(QStringLiteral("DejaVu Sans"), 16);
            plain.setPointSizeF(15.75);
            plain.setBold(surface->font().bold());
            QVERIFY(surface->textWidth(QStringLiteral("Prueba")) <
                    QFontMetricsF(plain).horizontalAdvance(QStringLiteral("Prueba")));
            // Only the picture is shown until something is drawn.
            QCOMPARE(surface->image().copy(0, 0, 800, 357),
                     surface->picture().convertToFormat(QImage::Format_RGB32).copy(0, 0, 800, 357));
        }
    }

    void elementsStackFrontToBack() {
        QList<QString> order;
        // children() lists sibling widgets from back to front, so prepending gives front to back.
        // Children that are not widgets, such as a timer, are skipped.
        for (QObject* child : m_window->children())
            if (child->isWidgetType())
                order.prepend(child->objectName());
        // The fault report lies over everything, hidden until the running board has a fault.
        QCOMPARE(order.takeFirst(), QStringLiteral("lblAviso"));
        QVERIFY(m_window->lblAviso().isHidden());
        QCOMPARE(order, (QList<QString>{QStringLiteral("pbMsg"), QStringLiteral("PicProxGrupos"),
                                        QStringLiteral("frmHora"), QStringLiteral("PicGrupos"),
                                        QStringLiteral("picGrupos1")}));

        // What the pointer would hit: with the message screen up it covers everything.
        m_window->show();
        QCOMPARE(hitAt(*m_window, 400, 20), QStringLiteral("pbMsg"));
        // Row 590 is below the bottom bar, which ends at 504 + 79 = 583, so the message screen is
        // shown to reach further down than the bar.
        QCOMPARE(hitAt(*m_window, 400, 590), QStringLiteral("pbMsg"));
        m_window->pbMsg().hide();
        // Label1 begins at x = 2 in the window, so x = 500 hits the label and x = 0 the strip
        // beside it.
        QCOMPARE(hitAt(*m_window, 500, 30), QStringLiteral("Label1"));
        QCOMPARE(hitAt(*m_window, 0, 30), QStringLiteral("PicProxGrupos"));
        // Row 100 lies in both ticker surfaces and goes to the front one; row 450 is below
        // PicGrupos and reaches picGrupos1.
        QCOMPARE(hitAt(*m_window, 400, 100), QStringLiteral("PicGrupos"));
        QCOMPARE(hitAt(*m_window, 400, 450), QStringLiteral("picGrupos1"));
        // Row 504 is the last row of picGrupos1, which starts at 90 and is 415 high, and the first
        // of the bottom bar, which has to win.
        QCOMPARE(hitAt(*m_window, 400, 504), QStringLiteral("lblRetraso"));
        QCOMPARE(hitAt(*m_window, 0, 560), QStringLiteral("frmHora"));
        QCOMPARE(hitAt(*m_window, 100, 520), QStringLiteral("lblHora"));
    }

    void focusPassesThroughTheSurfacesInOrder() {
        QList<QString> order;
        QWidget* widget = &m_window->pbMsg();
        // The focus chain is a ring, so the walk ends on its return to pbMsg, and testing at the
        // bottom lets that first widget be counted once. Widgets without tab focus are in the
        // chain too and are filtered out.
        do {
            if (widget->focusPolicy() & Qt::TabFocus)
                order.append(widget->objectName());
            widget = widget->nextInFocusChain();
        } while (widget != &m_window->pbMsg());
        QCOMPARE(order,
                 (QList<QString>{QStringLiteral("pbMsg"), QStringLiteral("picGrupos1"),
                                 QStringLiteral("PicGrupos"), QStringLiteral("PicProxGrupos"),
                                 QStringLiteral("frmHora")}));
        m_window->show();
        // focusWidget() answers for the active window, so the check has to wait until this one is
        // active.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QCOMPARE(QApplication::focusWidget(), &m_window->pbMsg());
    }

    void delayBannerShowsTheStoredDelay() {
        test::Fixture fixture;
        fixture.setCfg(settings::kDifHora, QStringLiteral("7"));
        Database db;
        RecordingMessageBoxes boxes;
        Config cfg(db, boxes);
        db.open(fixture.path(), false);
        RecordingDelayBanner banner;
        // The database has to be open by now, as the stored delay is read through cfg.
        ComprobarRetraso(cfg, banner);
        BoardState state = BoardState::atStart();
        // value(0) gives an empty string when no caption was recorded, so the test then fails at
        // the comparison and not on a bad index.
        state.banner = banner.captions().value(0);
        m_window->render(state);
        // captionFor() supplies the expected text, so this checks that the caption arrives, not
        // its wording.
        QCOMPARE(m_window->lblRetraso().text(), captionFor(7));
    }
};

TARVELO_GUI_TEST_MAIN(TestFrmTarveloLayout)
#include "tst_frmtarvelo_layout.moc"
