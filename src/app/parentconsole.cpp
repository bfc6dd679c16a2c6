#include "app/parentconsole.h"

#include <QtGlobal>

#include <cstdio>

// Alone in this file: windows.h turns names like MessageBox into macros.
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tarvelo {

void useParentConsole() {
#ifdef Q_OS_WIN
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!std::freopen("CONOUT$", "w", stdout) || !std::freopen("CONOUT$", "w", stderr))
            return; // nowhere to write, as before
    }
#endif
}

} // namespace tarvelo
