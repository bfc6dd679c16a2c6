#pragma once

#include "cycle/windowsystem.h"

namespace tarvelo {

// The window system of a Qt application: its event loop, the thread's sleep and the process's
// end.
class QtWindowSystem : public WindowSystem {
public:
    void processPendingEvents() override;
    void sleep(int milliseconds) override;
    void endProgram(int status) override;
};

} // namespace tarvelo
