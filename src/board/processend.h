#pragma once

namespace tarvelo {

// How the board's process ends once everything of its own is closed (its windows, databases, files
// and threads). On Windows the process is ended at once, with no other library's unloading: the
// unloading of the C++ run-time after the end of main, or after exit, can wait forever on a lock
// of the threads library (mingw-w64's winpthreads) that a thread left taken (the board, having
// written its snapshot or been closed with Q, never ended under Wine), and nothing of the
// program's is left for it to do. Buffered standard output and error are written first.

// Ends the process now, with `status`.
[[noreturn]] void endProcessNow(int status);

// For the end of main: on Windows ends the process now; elsewhere gives `status` back to be
// returned from main as usual.
int endProcess(int status);

} // namespace tarvelo
