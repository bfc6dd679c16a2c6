#include "board/surfaces.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace tarvelo {

QColor colorFromValue(quint32 value) {
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

quint32 valueFromColor(const QColor& color) {
    return static_cast<quint32>(color.red()) | (static_cast<quint32>(color.green()) << 8) |
           (static_cast<quint32>(color.blue()) << 16);
}

PictureSurface::PictureSurface(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureSurface::setBackColor(const QColor& color) {
    m_backColor = color;
    invalidateFace();
    update();
}

void PictureSurface::setPicture(const QImage& picture) {
    // GIF pictures load as indexed images, which would be converted again at every paint: a
    // surface that composes its face often keeps the picture converted; the others, painted
    // seldom, keep it as it came (a quarter of the size).
    m_picture =
        m_keepsFace ? picture.convertToFormat(QImage::Format_ARGB32_Premultiplied) : picture;
    invalidateFace();
    update();
}

void PictureSurface::setThinBorder(bool border) {
    m_thinBorder = border;
    invalidateFace();
    update();
}

void PictureSurface::setFactor(double factor) {
    if (factor == m_factor)
        return;
    m_factor = factor;
    invalidateFace();
    update();
}

void PictureSurface::paintFace(QPainter& painter) const {
    paintBackground(painter);
    paintBorder(painter);
}

const QImage& PictureSurface::face() const {
    if (m_face.size() != size() || m_face.isNull()) {
        m_face = QImage(size(), QImage::Format_RGB32);
        if (!m_face.isNull()) {
            QPainter painter(&m_face);
            paintFace(painter);
        }
    }
    return m_face;
}

void PictureSurface::paintEvent(QPaintEvent* event) {
    // A surface that its window shows itself has nothing to paint of its own.
    if (testAttribute(Qt::WA_DontShowOnScreen))
        return;
    QPainter painter(this);
    if (m_keepsFace) {
        painter.drawImage(event->rect(), face(), event->rect());
        return;
    }
    painter.setClipRect(event->rect());
    paintFace(painter);
}

void PictureSurface::mousePressEvent(QMouseEvent* event) {
    Q_EMIT pointerPressed(event->position());
}

void PictureSurface::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT pointerMoved(event->position());
}

void PictureSurface::mouseReleaseEvent(QMouseEvent* event) {
    Q_EMIT pointerReleased(event->position());
}

void PictureSurface::mouseDoubleClickEvent(QMouseEvent*) {
    Q_EMIT doubleClicked();
}

void PictureSurface::paintBackground(QPainter& painter) const {
    painter.fillRect(rect(), m_backColor);
    if (m_picture.isNull())
        return;
    if (m_factor == 1) {
        painter.drawImage(QPoint(0, 0), m_picture);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(m_factor, m_factor);
    painter.drawImage(QPoint(0, 0), m_picture);
    painter.restore();
}

void PictureSurface::paintBorder(QPainter& painter) const {
    if (!m_thinBorder)
        return;
    // One board pixel wide, along the inside of the edges.
    const int width = std::max(1, static_cast<int>(std::lround(m_factor)));
    const QColor colour = palette().color(QPalette::Dark);
    const QRect all = rect();
    painter.fillRect(QRect(all.left(), all.top(), all.width(), width), colour);
    painter.fillRect(QRect(all.left(), all.bottom() - width + 1, all.width(), width), colour);
    painter.fillRect(QRect(all.left(), all.top(), width, all.height()), colour);
    painter.fillRect(QRect(all.right() - width + 1, all.top(), width, all.height()), colour);
}

TickerSurface::TickerSurface(const QString& name, QWidget* parent) : PictureSurface(name, parent) {
    setKeepsFace(true);
}

void TickerSurface::clear() {
    invalidateFace();
    m_commands.clear();
    m_printed.clear();
    m_x = 0;
    m_y = 0;
    update();
}

void TickerSurface::print(const QString& text) {
    m_commands.append({m_x, m_y, 0, 0, text, font(), m_foreColor, m_band, false, keptArea()});
    invalidateFace();
    m_printed.append({m_x, m_y, text, m_foreColor});
    m_x = 0;
    m_y += textHeight(text);
    update();
}

double TickerSurface::textWidth(const QString& text) const {
    return QFontMetricsF(font()).horizontalAdvance(text);
}

double TickerSurface::textHeight(const QString&) const {
    // One line of text in whole pixels, whatever its characters: what print() moves down by.
    return QFontMetrics(font()).height();
}

void TickerSurface::box(double dx, double dy) {
    m_commands.append(
        {m_x, m_y, dx, dy, QString(), font(), m_foreColor, QColor(), true, keptArea()});
    invalidateFace();
    m_x += dx;
    m_y += dy;
    update();
}

QRectF TickerSurface::keptArea() const {
    fitCommands();
    return QRectF(QPointF(0, 0), m_fittedTo);
}

void TickerSurface::fitCommands() const {
    const QSizeF now = QSizeF(size()) / factor();
    if (now == m_fittedTo)
        return;
    m_fittedTo = now;
    const QRectF area(QPointF(0, 0), now);
    for (Command& command : m_commands)
        command.kept &= area;
}

QImage TickerSurface::image() const {
    return face();
}

void TickerSurface::draw(QPainter& painter, const Command& command) const {
    // Drawn in board pixels: at a factor, text and rules come out at the window's resolution.
    if (factor() != 1)
        painter.scale(factor(), factor());
    // Clipped only where the surface has been smaller since the command drew.
    const bool clipped = command.kept != QRectF(QPointF(0, 0), m_fittedTo);
    if (clipped)
        painter.setClipRect(command.kept);
    const QColor colour = colorFromValue(command.color);
    if (command.isBox) {
        const QPoint first(static_cast<int>(std::lround(command.x)),
                           static_cast<int>(std::lround(command.y)));
        const QPoint second(static_cast<int>(std::lround(command.x + command.dx)),
                            static_cast<int>(std::lround(command.y + command.dy)));
        const QRect box(QPoint(std::min(first.x(), second.x()), std::min(first.y(), second.y())),
                        QPoint(std::max(first.x(), second.x()), std::max(first.y(), second.y())));
        // The outline runs through both corner pixels, one pixel of the board wide.
        painter.fillRect(QRect(box.left(), box.top(), box.width(), 1), colour);
        painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), colour);
        painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), colour);
        painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), colour);
    } else {
        const QFontMetricsF metrics(command.font);
        if (command.band.isValid())
            painter.fillRect(
                QRectF(0, command.y, width() / factor(), QFontMetrics(command.font).height()),
                command.band);
        painter.setFont(command.font);
        painter.setPen(colour);
        painter.drawText(QPointF(command.x, command.y + metrics.ascent()), command.text);
    }
    if (clipped)
        painter.setClipping(false);
    painter.resetTransform();
}

void TickerSurface::paintFace(QPainter& painter) const {
    paintBackground(painter);
    fitCommands();
    for (const Command& command : std::as_const(m_commands))
        draw(painter, command);
    paintBorder(painter);
}

void BoardLabel::setFactor(double factor) {
    if (factor == m_factor)
        return;
    m_factor = factor;
    update();
}

void BoardLabel::paintEvent(QPaintEvent* event) {
    // The caption is drawn into transparent layers of the exposed part, a band of rows at a time,
    // each laid over what is under it: the same pixels as one layer of the whole label (each band
    // is the same drawing, moved by whole pixels), without keeping one, nor making one a screen
    // large for a moment.
    const QRect exposed = event->rect();
    QPainter painter(this);
    constexpr int kBandRows = 64;
    for (int top = exposed.top(); top <= exposed.bottom(); top += kBandRows) {
        const QRect band(exposed.left(), top, exposed.width(),
                         std::min(kBandRows, exposed.bottom() + 1 - top));
        QImage layer(band.size(), QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            return;
        layer.fill(Qt::transparent);
        QPainter bandPainter(&layer);
        bandPainter.translate(-band.topLeft());
        paintCaption(bandPainter);
        bandPainter.end();
        painter.drawImage(band.topLeft(), layer);
    }
}

void BoardLabel::paintCaption(QPainter& painter) const {
    if (autoFillBackground())
        painter.fillRect(rect(), palette().color(backgroundRole()));
    painter.setFont(font());
    QRect area = contentsRect();
    if (m_factor != 1) {
        // Laid out in the board's pixels, drawn at the window's.
        painter.scale(m_factor, m_factor);
        area = QRect(QPoint(), (QSizeF(size()) / m_factor).toSize());
    }
    // As a plain-text label draws itself: aligned, wrapped at word boundaries.
    int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), text(), foregroundRole());
}

} // namespace tarvelo
