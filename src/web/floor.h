#pragma once

#include "delay/clock.h"

#include <QString>
#include <QThread>

namespace tarvelo::web {

class WebService;

// One floor's reading: a thread of its own with the floor's `Watcher` (its own read-only
// connection to the database its profile names, its own journal) and, with a journal, its
// `HistoryWatcher`, both handing what they make to the service under the floor's name. A floor
// whose database is gone, locked or stalled holds up its own thread only.
class FloorReader {
public:
    // `name` is the floor's ("" for the one floor of a service without floors); `profileFile`
    // the path of its `Sarmelanto.ini`; `journalFile` its journal ("" none).
    FloorReader(const QString& name, const QString& profileFile, const QString& journalFile,
                Clock& clock, WebService& service);
    ~FloorReader();

    FloorReader(const FloorReader&) = delete;
    FloorReader& operator=(const FloorReader&) = delete;

private:
    QThread m_thread;
};

} // namespace tarvelo::web
