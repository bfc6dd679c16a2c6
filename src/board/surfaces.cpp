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
    // A surface that its window shows itself has nothing to paint of its own.
    if (testAttribute(Qt::WA_DontShowOnScreen))
        return;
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

TickerSurface::TickerSurface(const QString& name, QWidget* parent) : PictureSurface(name, parent) {}

void TickerSurface::clear() {
    invalidateFace();
    m_drawing = QImage();
    m_drawingFactor = factor();
    m_commands.clear();
    m_printed.clear();
    m_x = 0;
    m_y = 0;
    update();
}

void TickerSurface::print(const QString& text) {
    const Command command{m_x, m_y, 0, 0, text, font(), m_foreColor, m_band, false};
    if (!drawing().isNull()) {
        QPainter painter(&m_drawing);
        draw(painter, command);
    }
    m_commands.append(command);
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
    const Command command{m_x, m_y, dx, dy, QString(), font(), m_foreColor, QColor(), true};
    if (!drawing().isNull()) {
        QPainter painter(&m_drawing);
        draw(painter, command);
    }
    m_commands.append(command);
    invalidateFace();
    m_x += dx;
    m_y += dy;
    update();
}

QImage TickerSurface::image() const {
    return face();
}

void TickerSurface::draw(QPainter& painter, const Command& command) const {
    // Drawn in board pixels: at a factor, text and rules come out at the window's resolution.
    if (factor() != 1)
        painter.scale(factor(), factor());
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
    painter.resetTransform();
}

void TickerSurface::paintFace(QPainter& painter) const {
    paintBackground(painter);
    painter.drawImage(QPoint(0, 0), drawing());
    paintBorder(painter);
}

QImage& TickerSurface::drawing() const {
    if (m_drawingFactor != factor()) {
        // Shown at another factor: everything is drawn again from its commands.
        m_drawing = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_drawingFactor = factor();
        if (!m_drawing.isNull()) {
            m_drawing.fill(Qt::transparent);
            QPainter painter(&m_drawing);
            for (const Command& command : std::as_const(m_commands))
                draw(painter, command);
        }
        return m_drawing;
    }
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

void BoardLabel::setFactor(double factor) {
    if (factor == m_factor)
        return;
    m_factor = factor;
    m_cache = QImage();
    update();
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
        style()->drawItemText(&painter, area, flags, palette(), isEnabled(), text(),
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
