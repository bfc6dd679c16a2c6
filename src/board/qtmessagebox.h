#pragma once

#include "diag/messagebox.h"

namespace tarvelo {

// The message box of the board's window system: a modal QMessageBox with an OK button only.
// While it is open, window events (timer ticks included) keep being processed.
class QtMessageBoxes : public MessageBoxes {
protected:
    void present(const MessageBox& box) override;
};

} // namespace tarvelo
