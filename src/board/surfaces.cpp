#include "board/surfaces.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    // GIF pictures load as indexed images, which would be converted again at every paint.
    m_picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    invalidateFace();
    update();
}

void PictureSurface::setThinBorder(bool border) {
    m_thinBorder = border;
    invalidateFace();
    update();
}

void PictureSurface::paintFace(QPainter& painter) const {
    paintBackground(painter);
    paintBorder(painter);
}

const QImage& PictureSurface::face() const {
    if (m_face.size() != size()) {
        m_face = QImage(size(), QImage::Format_RGB32);
        if (!m_face.isNull()) {
            QPainter painter(&m_face);
            paintFace(painter);
        }
    }
    return m_face;
}

void PictureSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), face(), event->rect());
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
    if (!m_picture.isNull())
        painter.drawImage(QPoint(0, 0), m_picture);
}

void PictureSurface::paintBorder(QPainter& painter) const {
    if (!m_thinBorder)
        return;
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TickerSurface::TickerSurface(const QString& name, QWidget* parent) : PictureSurface(name, parent) {}

void TickerSurface::clear() {
    invalidateFace();
    m_drawing = QImage();
    m_printed.clear();
    m_x = 0;
    m_y = 0;
    update();
}

void TickerSurface::print(const QString& text) {
    const QFontMetricsF metrics(font());
    if (!drawing().isNull()) {
        QPainter painter(&m_drawing);
        painter.setFont(font());
        painter.setPen(colorFromValue(m_foreColor));
        painter.drawText(QPointF(m_x, m_y + metrics.ascent()), text);
    }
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
    const QPoint first(static_cast<int>(std::lround(m_x)), static_cast<int>(std::lround(m_y)));
    const QPoint second(static_cast<int>(std::lround(m_x + dx)),
                        static_cast<int>(std::lround(m_y + dy)));
    if (!drawing().isNull()) {
        QPainter painter(&m_drawing);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(colorFromValue(m_foreColor), 0));
        painter.setBrush(Qt::NoBrush);
        // The outline runs through both corner pixels.
        painter.drawRect(std::min(first.x(), second.x()), std::min(first.y(), second.y()),
                         std::abs(second.x() - first.x()), std::abs(second.y() - first.y()));
    }
    invalidateFace();
    m_x += dx;
    m_y += dy;
    update();
}

QImage TickerSurface::image() const {
    return face();
}

void TickerSurface::paintFace(QPainter& painter) const {
    paintBackground(painter);
    painter.drawImage(QPoint(0, 0), m_drawing);
    paintBorder(painter);
}

QImage& TickerSurface::drawing() {
    if (m_drawing.size() == size())
        return m_drawing;
    QImage fitted(size(), QImage::Format_ARGB32_Premultiplied);
    if (!fitted.isNull()) {
        fitted.fill(Qt::transparent);
        if (!m_drawing.isNull()) {
            QPainter painter(&fitted);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPoint(0, 0), m_drawing);
        }
    }
    m_drawing = fitted;
    return m_drawing;
}

void BoardLabel::paintEvent(QPaintEvent* event) {
    if (m_cache.size() != size() || m_cachedText != text()) {
        m_cache = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        if (m_cache.isNull())
            return;
        m_cache.fill(Qt::transparent);
        QPainter painter(&m_cache);
        if (autoFillBackground())
            painter.fillRect(m_cache.rect(), palette().color(backgroundRole()));
        painter.setFont(font());
        // As a plain-text label draws itself: aligned, wrapped at word boundaries.
        int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), text(),
                              foregroundRole());
        m_cachedText = text();
    }
    QPainter painter(this);
    painter.drawImage(event->rect(), m_cache, event->rect());
}

void BoardLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange)
        m_cache = QImage();
    QLabel::changeEvent(event);
}

} // namespace tarvelo
