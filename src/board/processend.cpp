#include "board/processend.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// Alone in this file: windows.h turns many names into macros.
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tarvelo {

void endProcessNow(int status) {
    std::fflush(nullptr);
#ifdef Q_OS_WIN
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
#endif
    std::_Exit(status);
}

int endProcess(int status) {
#ifdef Q_OS_WIN
    endProcessNow(status);
#else
    return status;
#endif
}

} // namespace tarvelo
