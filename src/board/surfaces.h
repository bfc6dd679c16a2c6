#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QWidget>

namespace tarvelo {

// A colour value of 24 bits: red in the low byte, green in the middle byte, blue in the high byte.
QColor colorFromValue(quint32 value);
quint32 valueFromColor(const QColor& color);

// A child area of the board: a background colour, a background picture drawn unscaled from its
// top-left corner (cut off where it is larger, the colour filling the rest where it is smaller)
// and an optional thin border.
//
// Its contents are laid out in the board's own pixels. On a board that fills a screen, the
// surface is shown at a factor: it is painted through a painter scaled by it, so its text and
// rules are drawn at the screen's resolution and only the pictures are enlarged.
class PictureSurface : public QWidget {
    Q_OBJECT

public:
    PictureSurface(const QString& name, QWidget* parent);

    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor& color);

    const QImage& picture() const { return m_picture; }
    void setPicture(const QImage& picture);

    bool hasThinBorder() const { return m_thinBorder; }
    void setThinBorder(bool border);

    // Window pixels per board pixel (1 unless the board fills a screen).
    double factor() const { return m_factor; }
    void setFactor(double factor);

Q_SIGNALS:
    // The pointer on the surface, in its pixels; whichever button it is. A double-click takes
    // the place of the second press.
    void pointerPressed(QPointF position);
    void pointerMoved(QPointF position);
    void pointerReleased(QPointF position);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Paints the colour and the picture (not the border) over the whole surface.
    void paintBackground(QPainter& painter) const;
    void paintBorder(QPainter& painter) const;
    // Paints everything the surface shows, over the whole surface.
    virtual void paintFace(QPainter& painter) const;
    // What the surface shows, composed and kept until something in it changes, for a surface
    // painted often (the ticker surfaces, a strip at every scroll step): a repaint is then a plain
    // copy of the exposed part. Other surfaces, repainted seldom, paint their face where it is
    // exposed and keep no image of the whole (a screen's worth of memory on a large screen).
    const QImage& face() const;
    void invalidateFace() { m_face = QImage(); }
    void setKeepsFace(bool keeps) { m_keepsFace = keeps; }

private:
    QColor m_backColor = Qt::white;
    QImage m_picture; // converted once to the painting format where the face is kept
    bool m_thinBorder = false;
    double m_factor = 1;
    bool m_keepsFace = false;
    mutable QImage m_face;
};

// A picture surface that is drawn on: what is drawn is kept, so it survives the surface being
// covered, moved or resized, as the commands that drew it, drawn straight into the face over the
// background (one image the surface's size, no image of the drawing apart). The drawing uses the
// surface's font and its text colour, at a drawing position in (fractional) pixels of the board.
class TickerSurface : public PictureSurface {
    Q_OBJECT

public:
    TickerSurface(const QString& name, QWidget* parent);

    quint32 foreColor() const { return m_foreColor; }
    void setForeColor(quint32 value) { m_foreColor = value; }
    // A colour laid behind each line printed from now on, across the whole surface (invalid:
    // none): a mark that does not depend on telling colours apart.
    void setLineBand(const QColor& color) { m_band = color; }

    double currentX() const { return m_x; }
    double currentY() const { return m_y; }
    void setCurrentX(double x) { m_x = x; }
    void setCurrentY(double y) { m_y = y; }

    // Removes what was drawn, keeps the background and puts the drawing position at (0, 0).
    void clear();
    // Draws one line with its top-left corner at the drawing position; then x is 0 and y has
    // moved down by one text line.
    void print(const QString& text);
    // The width of a text in the surface's font, and the height of its line, in board pixels.
    double textWidth(const QString& text) const;
    double textHeight(const QString& text) const;
    // The outline of a box in the text colour, with corners at the drawing position and at the
    // position moved by (dx, dy); the drawing position is left at the second corner.
    void box(double dx, double dy);

    // What the surface shows: background, picture and what was drawn, in window pixels.
    QImage image() const;

    // The lines printed since the last clear, where and in which colour: what the board shows,
    // in words, for a snapshot or a test.
    struct PrintedLine {
        double x;
        double y;
        QString text;
        quint32 color;
    };
    const QList<PrintedLine>& printedLines() const { return m_printed; }

protected:
    void paintFace(QPainter& painter) const override;

private:
    // One thing drawn since the last clear, in board pixels: a line of text or a box.
    struct Command {
        double x;
        double y;
        double dx; // a box's second corner, as an offset
        double dy;
        QString text; // empty for a box
        QFont font;
        quint32 color;
        QColor band;
        bool isBox;
        QRectF kept; // in board pixels: what it drew that is still kept
    };
    void draw(QPainter& painter, const Command& command) const;
    // Follows the surface's size: a command keeps only what it drew within every size the surface
    // has had since (what was drawn stays where it was, and new area starts empty, as a
    // persistent image would). A hidden widget gets no resize events, so this looks at the size.
    void fitCommands() const;
    // The area a command drawn now keeps: the surface as it is, in board pixels.
    QRectF keptArea() const;

    mutable QList<Command> m_commands;
    mutable QSizeF m_fittedTo; // in board pixels
    QList<PrintedLine> m_printed;
    quint32 m_foreColor = 0;
    QColor m_band;
    double m_x = 0;
    double m_y = 0;
};

// A label of the board. Shown at a factor, the caption is laid out in the board's pixels (so it
// wraps where it wraps on the board) and drawn at the window's resolution. Labels are repainted
// seldom (the list's scroll moves only the list area, which no shown label covers): a repaint
// draws the caption again and keeps no image of it (a screen's worth for the message screen's
// caption on a large screen).
class BoardLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    double factor() const { return m_factor; }
    void setFactor(double factor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintCaption(QPainter& painter) const;

    double m_factor = 1;
};

} // namespace tarvelo
