/*
 * Runs a floor's watcher, and a history watcher when there is a journal, on one thread, and passes
 * their results to the service under the floor's name. Everything is connected and both starts are
 * queued before the thread runs, so no result can be missed. The destructor ends the thread, which
 * also frees the watchers.
 */
#include "web/floor.h"

#include "web/history.h"
#include "web/watcher.h"
#include "web/webservice.h"

namespace tarvelo::web {

FloorReader::FloorReader(const QString& name, const QString& profileFile,
                         const QString& journalFile, Clock& clock, WebService& service) {
    m_thread.setObjectName(name.isEmpty() ? QStringLiteral("tarvelo-web lectura")
                                          : QStringLiteral("tarvelo-web lectura %1").arg(name));
    Watcher::Options options;
    options.journalFile = journalFile;
    auto* watcher = new Watcher(clock, profileFile, options);
    watcher->moveToThread(&m_thread);
    // Nobody else owns the watcher: it is deleted in its own thread as that thread finishes.
    QObject::connect(&m_thread, &QThread::finished, watcher, &QObject::deleteLater);
    // Queued to the service's thread: the service is the context of each connection.
    QObject::connect(watcher, &Watcher::computed, &service,
                     [&service, name](std::shared_ptr<const Answers> answers) {
                         // The name is captured by value, as this runs after the constructor has
                         // returned.
                         service.setFloorAnswers(name, std::move(answers));
                     });
    QObject::connect(watcher, &Watcher::checked, &service,
                     [&service, name](bool ok, QTime lastGood, const QString& why) {
                         service.setFloorHealth(name, ok, lastGood, why);
                     });
    // The watcher first: it makes the journal that the history reads.
    QMetaObject::invokeMethod(watcher, &Watcher::start, Qt::QueuedConnection);
    if (!journalFile.isEmpty()) {
        auto* history = new HistoryWatcher(journalFile);
        history->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, history, &QObject::deleteLater);
        QObject::connect(
            history, &HistoryWatcher::computed, &service,
            [&service, name](const Body& historia) { service.setFloorHistory(name, historia); });
        QMetaObject::invokeMethod(history, &HistoryWatcher::start, Qt::QueuedConnection);
    }
    m_thread.start();
}

FloorReader::~FloorReader() {
    // quit takes effect once the slot in progress returns, and wait blocks until then: destroying
    // a QThread that still runs would abort the program.
    m_thread.quit();
    m_thread.wait();
}

} // namespace tarvelo::web
