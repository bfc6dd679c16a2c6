#pragma once

#include <QList>
#include <QString>

namespace tarvelo {

enum class BoxIcon { None, Information, Critical };

struct MessageBox {
    QString text;
    QString title;
    BoxIcon icon = BoxIcon::None;
    QString helpFile;
    qint32 helpContext = 0;
};

// The modal message box of the window-system layer. Every box shown is also written, title and
// text, to standard error, so that a board started from a terminal or a service leaves a trace
// even when nobody is in front of the projector.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Shows the box and returns when it has been closed (OK is the only button).
    virtual void show(const MessageBox& box);
    void show(const QString& text, const QString& title, BoxIcon icon);

protected:
    virtual void present(const MessageBox& box) = 0;
};

// Writes the trace of a box to standard error: "[title] text", a lone carriage return made a line
// end so the terminal shows every line, each line after the first indented by two blanks, and
// control characters written as \xHH (a value from the database can neither clear the terminal
// nor pass for a trace line of its own).
void writeBoxTrace(const MessageBox& box);

// Keeps every box instead of waiting for an operator: for tests and for unattended runs.
class RecordingMessageBoxes : public MessageBoxes {
public:
    const QList<MessageBox>& shown() const { return m_shown; }
    void clear() { m_shown.clear(); }

protected:
    void present(const MessageBox& box) override { m_shown.append(box); }

private:
    QList<MessageBox> m_shown;
};

} // namespace tarvelo
