/*
 * Builds the board's parts and wires them together: states go from the cycle to the window, while
 * keys, ticks and closing go from the window to the cycle.
 */
#include "board/boardparts.h"

namespace tarvelo {

// The initialisers read the member places, since where has been moved from. The cycle, declared
// last, is destroyed first, while everything it refers to still exists.
BoardParts::BoardParts(MessageBoxes& boxes, Clock& clock, WindowSystem& windowSystem, Places where,
                       DatabaseThread::Mode database)
    : places(std::move(where)), scrollTrace(places.scrollTraceFile), reports(boxes),
      cfg(db, reports),
      cycle(db, cfg, reports, clock, window, windowSystem,
            RefreshCycle::Options{places.logFile, true,
                                  scrollTrace.isOpen() ? &scrollTrace : nullptr, database,
                                  RefreshCycle::kOutageMs, places.journalFile}) {
    cycle.setStateListener([this](const BoardState& state) { window.render(state); });
    QObject::connect(&window, &FrmTarvelo::keyTyped, &window,
                     [this](qint16 keyAscii) { cycle.runKeyCommand(keyAscii); });
    QObject::connect(&window.tmrControlTarvelo(), &BoardTimer::tick, &window,
                     [this] { cycle.tick(); });
    QObject::connect(&window, &FrmTarvelo::closing, &window, [this] { cycle.close(); });
}

} // namespace tarvelo
