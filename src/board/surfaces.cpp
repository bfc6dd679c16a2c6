#include "board/surfaces.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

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
    update();
}

void PictureSurface::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void PictureSurface::setThinBorder(bool border) {
    m_thinBorder = border;
    update();
}

void PictureSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBackground(painter);
    paintBorder(painter);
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
    m_x += dx;
    m_y += dy;
    update();
}

QImage TickerSurface::image() const {
    QImage shown(size(), QImage::Format_RGB32);
    if (shown.isNull())
        return shown;
    QPainter painter(&shown);
    paintBackground(painter);
    painter.drawImage(QPoint(0, 0), m_drawing);
    paintBorder(painter);
    return shown;
}

void TickerSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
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

} // namespace tarvelo
