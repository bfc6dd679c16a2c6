#include "board/frmtarvelo.h"

#include "board/boardfonts.h"
#include "board/boardlook.h"
#include "cycle/boardstate.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo {

namespace {

QImage picture(const char* name) {
    return QImage(QStringLiteral(":/") + QString::fromLatin1(name));
}

struct LabelLook {
    QFont font;
    QColor text;
    Qt::Alignment alignment;
    QColor opaqueBack; // invalid: transparent background
};

QLabel* placeLabel(QLabel* label, const QString& name, const QRect& geometry,
                   const QString& caption, const LabelLook& look) {
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setText(caption);
    label->setTextFormat(Qt::PlainText);
    label->setFont(look.font);
    label->setAlignment(look.alignment | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::NoFocus);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, look.text);
    if (look.opaqueBack.isValid())
        palette.setColor(QPalette::Window, look.opaqueBack);
    label->setPalette(palette);
    label->setAutoFillBackground(look.opaqueBack.isValid());
    return label;
}

template <typename Surface>
Surface* placeSurface(Surface* surface, const QRect& geometry, const QImage& image,
                      const QColor& back, bool thinBorder) {
    surface->setGeometry(geometry);
    surface->setPicture(image);
    surface->setBackColor(back);
    surface->setThinBorder(thinBorder);
    surface->setFocusPolicy(Qt::StrongFocus);
    return surface;
}

// A pointer coordinate as a whole pixel, a half going to the even neighbour.
qint16 wholePixel(double coordinate) {
    const double rounded = std::nearbyint(coordinate);
    return static_cast<qint16>(std::clamp(rounded, double(std::numeric_limits<qint16>::min()),
                                          double(std::numeric_limits<qint16>::max())));
}

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);

// The character code of a typed key, as the command handler compares it; 0 for keys that type
// no character.
qint16 keyAsciiOf(const QKeyEvent& event) {
    const QString text = event.text();
    return text.isEmpty() ? 0 : static_cast<qint16>(text.at(0).unicode());
}

} // namespace

FrmTarvelo::FrmTarvelo(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    registerBoardFonts();
    buildLayout();
}

void FrmTarvelo::buildLayout() {
    setObjectName(QStringLiteral("frmTarvelo"));
    setWindowTitle(QStringLiteral("Tarvelo de la competición"));
    setWindowIcon(QIcon(QPixmap::fromImage(picture("icono.gif"))));
    setGeometry(0, 0, 803, 603);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // As it came (indexed, a quarter of the size converted): the background is painted seldom.
    m_background = picture("fondo.gif");

    const QPalette system = palette();
    const BoardState look = BoardState::atStart();
    const QColor windowText = system.color(QPalette::WindowText);
    // Converted once for both ticker surfaces, which share it.
    const QImage groups =
        picture("grupos.gif").convertToFormat(QImage::Format_ARGB32_Premultiplied);

    m_picGrupos1 =
        placeSurface(new TickerSurface(QStringLiteral("picGrupos1"), this), QRect(0, 90, 802, 415),
                     groups, system.color(QPalette::Button), false);
    m_picGrupos = placeSurface(new TickerSurface(QStringLiteral("PicGrupos"), this),
                               QRect(0, 57, 802, 357), groups, QColor(224, 224, 224), false);
    for (TickerSurface* surface : {m_picGrupos1, m_picGrupos}) {
        surface->setFont(impactFont(15.75));
        surface->setForeColor(valueFromColor(windowText));
        // The window shows them (see paintEvent): moving them costs the window system nothing.
        surface->setAttribute(Qt::WA_DontShowOnScreen);
        surface->setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

    m_frmHora =
        placeSurface(new PictureSurface(QStringLiteral("frmHora"), this), QRect(-2, 504, 839, 79),
                     picture("barra.gif"), system.color(QPalette::Button), true);
    m_lblRetraso = placeLabel(new BoardLabel(m_frmHora), QStringLiteral("lblRetraso"),
                              QRect(252, 0, 549, 73), look.banner,
                              {arialFont(24, true), QColor(0, 0, 128), Qt::AlignHCenter, QColor()});
    m_lblHora = placeLabel(new BoardLabel(m_frmHora), QStringLiteral("lblHora"),
                           QRect(4, -14, 245, 109), look.clock,
                           {arialFont(69.75, true), system.color(QPalette::ButtonText),
                            Qt::AlignHCenter, QColor(255, 255, 192)});

    m_picProxGrupos = placeSurface(new PictureSurface(QStringLiteral("PicProxGrupos"), this),
                                   QRect(-2, -4, 827, 61), picture("cabecera.gif"),
                                   system.color(QPalette::Window), true);
    m_label1 = placeLabel(new BoardLabel(m_picProxGrupos), QStringLiteral("Label1"),
                          QRect(4, -4, 798, 67), QStringLiteral("Tarvelo Corregido - Prox.Grupos"),
                          {arialFont(38.25, true), windowText, Qt::AlignLeft, QColor()});

    m_pbMsg =
        placeSurface(new PictureSurface(QStringLiteral("pbMsg"), this), QRect(-2, -4, 806, 605),
                     picture("mensaje.gif"), system.color(QPalette::Button), true);
    m_lblMsg = placeLabel(new BoardLabel(m_pbMsg), QStringLiteral("lblMsg"),
                          QRect(8, 123, 785, 403), look.message,
                          {arialFont(90, false), QColor(0, 0, 0), Qt::AlignHCenter, QColor()});
    m_lblMsg->setVisible(false);

    // A fault of the running board: a strip above the bottom bar, over everything, so that it is
    // seen whatever the board shows, and nothing waits for it to be closed.
    m_lblAviso = placeLabel(
        new BoardLabel(this), QStringLiteral("lblAviso"), QRect(0, 404, 803, 100), QString(),
        {arialFont(14, true), QColor(255, 255, 255), Qt::AlignHCenter, QColor(160, 0, 0)});
    m_lblAviso->setAlignment(Qt::AlignCenter);
    m_lblAviso->setVisible(false);

    // Keyboard focus: the message screen first, then the ticker surfaces, the header strip and
    // the bottom bar.
    setTabOrder(m_pbMsg, m_picGrupos1);
    setTabOrder(m_picGrupos1, m_picGrupos);
    setTabOrder(m_picGrupos, m_picProxGrupos);
    setTabOrder(m_picProxGrupos, m_frmHora);
    m_pbMsg->setFocus();

    // Only the message screen handles the pointer.
    connect(m_pbMsg, &PictureSurface::pointerPressed, this, &FrmTarvelo::grabWindow);
    connect(m_pbMsg, &PictureSurface::pointerMoved, this, &FrmTarvelo::dragWindow);
    connect(m_pbMsg, &PictureSurface::pointerReleased, this, &FrmTarvelo::releaseWindow);
    connect(m_pbMsg, &PictureSurface::doubleClicked, this, &FrmTarvelo::restoreWindowSize);

    m_tmrControlTarvelo = new BoardTimer(QStringLiteral("tmrControlTarvelo"), this);
    m_tmrControlTarvelo->setInterval(20);
    m_tmrControlTarvelo->setEnabled(false);

    // Keys typed on the message screen and the ticker surfaces reach the command handler; the
    // header strip and the bottom bar pass none on (not even to the window).
    for (QWidget* surface : std::initializer_list<QWidget*>{m_pbMsg, m_picGrupos, m_picGrupos1,
                                                            m_picProxGrupos, m_frmHora})
        surface->installEventFilter(this);

    // Everything was built at the board's own scale: that is its board geometry.
    m_elements = {m_picGrupos1,    m_picGrupos, m_frmHora, m_lblRetraso, m_lblHora,
                  m_picProxGrupos, m_label1,    m_pbMsg,   m_lblMsg,     m_lblAviso};
    for (const QWidget* element : std::as_const(m_elements))
        m_board.insert(element, element->geometry());
}

void FrmTarvelo::setFillsScreen(bool fills) {
    m_fillsScreen = fills;
    const BoardScale scale = fills ? BoardScale::filling(size()) : BoardScale();
    if (scale == m_scale)
        return;
    m_scale = scale;
    layOut();
    update();
}

void FrmTarvelo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_fillsScreen)
        setFillsScreen(true); // the scale of the new size
}

void FrmTarvelo::setHighContrast(bool high) {
    m_highContrast = high;
    if (!high)
        return;
    m_background = QImage();
    for (PictureSurface* surface : std::initializer_list<PictureSurface*>{
             m_pbMsg, m_picProxGrupos, m_frmHora, m_picGrupos, m_picGrupos1}) {
        surface->setPicture(QImage());
        surface->setBackColor(kWhite);
    }
    for (QLabel* label : {m_lblMsg, m_label1, m_lblRetraso, m_lblHora}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, kBlack);
        palette.setColor(QPalette::Window, kWhite);
        label->setPalette(palette);
    }
    for (TickerSurface* surface : {m_picGrupos, m_picGrupos1})
        surface->setForeColor(valueFromColor(kBlack));
    update();
}

void FrmTarvelo::layOut() {
    for (QWidget* element : std::as_const(m_elements))
        place(element);
}

void FrmTarvelo::place(QWidget* element) {
    if (element == m_picGrupos || element == m_picGrupos1) {
        placeList();
        return;
    }
    // Edges are mapped in the window's coordinates, so an element and its container stay as they
    // adjoin on the board.
    QWidget* container = element->parentWidget();
    const QPoint containerAt = container == this ? QPoint() : m_board.value(container).topLeft();
    QRect shown = m_scale.rect(m_board.value(element).translated(containerAt));
    if (container != this) {
        shown.translate(-m_scale.rect(m_board.value(container)).topLeft());
    } else if (!m_scale.isIdentity()) {
        // What lies beyond the board (the header strip and the bottom bar are wider) would show
        // in the margins of the screen.
        const QRect inside = shown & m_scale.boardRect();
        if (inside == shown)
            element->clearMask();
        else
            element->setMask(inside.translated(-shown.topLeft()));
    } else {
        element->clearMask();
    }
    element->setGeometry(shown);
    if (auto* surface = qobject_cast<PictureSurface*>(element))
        surface->setFactor(m_scale.factor());
    else if (auto* label = qobject_cast<BoardLabel*>(element))
        label->setFactor(m_scale.factor());
}

void FrmTarvelo::placeList() {
    const QRect first = m_board.value(m_picGrupos);
    const QRect second = m_board.value(m_picGrupos1);
    QRect shownFirst = m_scale.rect(first);
    QRect shownSecond = m_scale.rect(second);
    shownFirst.setHeight(m_scale.toPixels(first.height()));
    shownSecond.setHeight(m_scale.toPixels(second.height()));
    // Rounded on its own, the lower one could part from the upper one or overlap it by a pixel.
    if (second.top() == first.top() + first.height())
        shownSecond.moveTop(shownFirst.top() + shownFirst.height());
    else if (first.top() == second.top() + second.height())
        shownFirst.moveTop(shownSecond.top() + shownSecond.height());
    m_picGrupos->setGeometry(shownFirst);
    m_picGrupos1->setGeometry(shownSecond);
    m_picGrupos->setFactor(m_scale.factor());
    m_picGrupos1->setFactor(m_scale.factor());
}

QColor FrmTarvelo::backgroundColor() const {
    // The system's title-bar text colour.
    return m_highContrast ? kWhite : palette().color(QPalette::HighlightedText);
}

void FrmTarvelo::paintBackground(QPainter& painter, const QRect& part) const {
    painter.setClipRect(part);
    painter.fillRect(part, backgroundColor());
    if (m_background.isNull())
        return;
    painter.save();
    if (!m_scale.isIdentity()) {
        painter.setClipRect(m_scale.boardRect(), Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(m_scale.origin());
        painter.scale(m_scale.factor(), m_scale.factor());
    }
    painter.drawImage(QPoint(0, 0), m_background);
    painter.restore();
}

void FrmTarvelo::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect board = m_scale.boardRect();
    // Rectangle by rectangle, each the only clip: a clip of several rectangles makes Qt blend the
    // pictures span by span (in its thread pool once they are large), where a single rectangle
    // lets it copy them straight.
    for (const QRect& rect : event->region()) {
        painter.setClipRect(rect);
        QRegion background(rect);
        for (TickerSurface* surface : {m_picGrupos1, m_picGrupos}) {
            const QRect shown = rect & surface->geometry() & board;
            if (shown.isEmpty())
                continue;
            painter.drawImage(shown.topLeft(), surface->image(), shown.translated(-surface->pos()));
            background -= shown;
        }
        // The background is seldom exposed (the margins, the strip under the bottom bar, where
        // the list has left): painted where it shows, it needs no image of the whole window.
        for (const QRect& part : background)
            paintBackground(painter, part);
    }
}

QRegion FrmTarvelo::listArea() const {
    QRegion area = QRegion(m_picGrupos->geometry()) | m_picGrupos1->geometry();
    area &= m_scale.boardRect() & rect();
    for (QWidget* cover :
         std::initializer_list<QWidget*>{m_picProxGrupos, m_frmHora, m_pbMsg, m_lblAviso})
        if (!cover->isHidden())
            area -= cover->geometry();
    return area;
}

void FrmTarvelo::render(const BoardState& state) {
    if (state.banner != m_drawn.banner)
        m_lblRetraso->setText(state.banner);
    if (state.clock != m_drawn.clock)
        m_lblHora->setText(state.clock);
    if (state.message != m_drawn.message)
        m_lblMsg->setText(state.message);
    // The caption is hidden with its screen, though the layout starts with it hidden alone.
    if (m_pbMsg->isHidden() == state.messageScreen || m_lblMsg->isHidden() == state.messageScreen) {
        m_pbMsg->setVisible(state.messageScreen);
        m_lblMsg->setVisible(state.messageScreen);
    }
    if (state.headerStrip != m_drawn.headerStrip)
        m_picProxGrupos->setVisible(state.headerStrip);
    if (state.entries != m_drawn.entries)
        paintList(state.entries);
    if (state.report != m_drawn.report)
        showReport(state.report);
    m_drawn = state;
}

void FrmTarvelo::setTimerEnabled(bool enabled) {
    m_tmrControlTarvelo->setEnabled(enabled);
}

void FrmTarvelo::setTimerInterval(qint32 milliseconds) {
    m_tmrControlTarvelo->setInterval(milliseconds);
}

void FrmTarvelo::sizeList(qint16 fontSize, qint16 lines) {
    // A size of 0 or less names no font: the surfaces keep the size they have.
    if (fontSize > 0) {
        for (TickerSurface* surface : {m_picGrupos, m_picGrupos1}) {
            QFont font = surface->font();
            font.setPointSizeF(fontSize);
            surface->setFont(font);
        }
    }
    // A negative line count gives surfaces of no height.
    const int height =
        std::max(0, static_cast<int>(m_picGrupos->textHeight(QStringLiteral("Prueba"))) *
                        static_cast<int>(lines));
    QRect& first = m_board[m_picGrupos];
    QRect& second = m_board[m_picGrupos1];
    first.setHeight(height);
    second.setHeight(first.height());
    second.moveTop(first.top() + first.height());
    placeList();
    update();
}

void FrmTarvelo::paintList(const QList<BoardEntry>& entries) {
    const std::initializer_list<TickerSurface*> surfaces{m_picGrupos, m_picGrupos1};
    for (TickerSurface* surface : surfaces) {
        surface->clear();
        surface->setCurrentY(0);
    }
    // The rule's width and the centring come from the first surface on both, in the board's
    // pixels: the same drawing at the same places on each.
    const double ancho = m_board.value(m_picGrupos).width();
    for (const BoardEntry& entry : entries) {
        const EntryLook look = entryLook(entry.place, m_highContrast);
        const double x1 = ancho / 2 - m_picGrupos->textWidth(entry.line1) / 2;
        const double x2 = ancho / 2 - m_picGrupos->textWidth(entry.line2) / 2;
        for (TickerSurface* surface : surfaces) {
            // A one-pixel rule across the surface, then the group centred under it, then its
            // time and round; a list whose painting failed may end after a first line.
            surface->setForeColor(valueFromColor(look.rule));
            surface->box(ancho, 1);
            surface->setForeColor(valueFromColor(look.text));
            surface->setLineBand(look.band);
            surface->setCurrentX(x1);
            surface->print(entry.line1);
            if (!entry.line2.isEmpty()) {
                surface->setCurrentX(x2);
                surface->print(entry.line2);
            }
            surface->setLineBand(QColor());
        }
    }
    update(listArea());
}

void FrmTarvelo::showReport(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_lblAviso->setText(shown.trimmed());
    m_lblAviso->setVisible(!text.isEmpty());
    m_lblAviso->raise();
}

void FrmTarvelo::scrollList(int pixels) {
    const QRect firstMoved = m_board.value(m_picGrupos).translated(0, -pixels);
    const QRect secondMoved = m_board.value(m_picGrupos1).translated(0, -pixels);
    QRect first = firstMoved;
    QRect second = secondMoved;
    // A surface that has left the window's top edge goes on below the other: an endless loop.
    if (second.top() <= 0)
        first.moveTop(second.top() + first.height());
    if (first.top() <= 0)
        second.moveTop(first.top() + first.height());
    const bool wrapped = first != firstMoved || second != secondMoved;
    const QRegion before = listArea();
    const int firstWas = m_picGrupos->y();
    const int secondWas = m_picGrupos1->y();
    m_board[m_picGrupos] = first;
    m_board[m_picGrupos1] = second;
    placeList();
    const QRegion after = listArea();
    const int moved = m_picGrupos->y() - firstWas;
    if (wrapped || m_picGrupos1->y() - secondWas != moved) {
        update(before | after);
        return;
    }
    // The whole list moved as one: the window moves what it shows and paints only the strip that
    // comes in (and the background where the list has left).
    for (const QRect& rect : after)
        scroll(0, moved, rect);
    update(before - after);
}

void FrmTarvelo::grabWindow(QPointF position) {
    m_iXRaton = wholePixel(position.x());
    m_iYRaton = wholePixel(position.y());
}

void FrmTarvelo::dragWindow(QPointF position) {
    if (m_iXRaton == 0)
        return;
    // Down first, then right: the grabbed point stays under the pointer.
    move(x(), y() + wholePixel(position.y() - m_iYRaton));
    move(x() + wholePixel(position.x() - m_iXRaton), y());
}

void FrmTarvelo::releaseWindow() {
    m_iXRaton = 0;
    m_iYRaton = 0;
}

void FrmTarvelo::restoreWindowSize() {
    if (m_fillsScreen) {
        setFillsScreen(false);
        setWindowState(windowState() & ~Qt::WindowFullScreen);
    }
    resize(width(), 600);
    resize(800, height());
    m_board[m_frmHora].moveTop(height() - m_board.value(m_frmHora).height());
    layOut();
}

bool FrmTarvelo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    if (watched == m_pbMsg || watched == m_picGrupos || watched == m_picGrupos1)
        Q_EMIT keyTyped(keyAsciiOf(*static_cast<QKeyEvent*>(event)));
    // The header strip and the bottom bar swallow their keys.
    return true;
}

void FrmTarvelo::keyPressEvent(QKeyEvent* event) {
    Q_EMIT keyTyped(keyAsciiOf(*event));
}

void FrmTarvelo::closeEvent(QCloseEvent* event) {
    // Closed by the window system: the board ends (the database is closed, the program ends).
    event->accept();
    Q_EMIT closing();
}

} // namespace tarvelo
