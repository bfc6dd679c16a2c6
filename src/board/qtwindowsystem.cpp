#include "board/qtwindowsystem.h"

#include "board/processend.h"

#include <QCoreApplication>
#include <QThread>

namespace tarvelo {

void QtWindowSystem::processPendingEvents() {
    QCoreApplication::processEvents();
}

void QtWindowSystem::sleep(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void QtWindowSystem::endProgram(int status) {
    // The log is closed after every entry and the database has been closed by the caller:
    // only buffered standard output is left to write.
    endProcessNow(status);
}

} // namespace tarvelo
