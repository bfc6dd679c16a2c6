#pragma once

#include "diag/messagebox.h"

namespace tarvelo {

// The message box of the board's window system: a modal QMessageBox with an OK button only.
// While it is open, window events (timer ticks included) keep being processed.
class QtMessageBoxes : public MessageBoxes {
public:
    QtMessageBoxes() = default;
    // A board that nobody attends (a kiosk): every box closes by itself after the given time,
    // saying so, so that nothing waits for a key that nobody will press.
    explicit QtMessageBoxes(int closeAfterMs) : m_closeAfterMs(closeAfterMs) {}

    // Boxes are shown even on a platform with no screen (for tests of the box itself).
    void showWithoutScreen() { m_withoutScreen = true; }

protected:
    void present(const MessageBox& box) override;

private:
    int m_closeAfterMs = 0; // 0: the box waits for OK
    bool m_withoutScreen = false;
};

} // namespace tarvelo
