#pragma once

#include "cycle/refresh.h"
#include "delay/clock.h"
#include "journal/recorder.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tarvelo {

// The journal of the day as a watcher of the competition keeps it, from what its refreshes
// found: the board and the web service each own one. It runs each tick's work, so that it sees
// how long the database took and whether it failed, and hands what the outcome says of the day
// to the journal's recorder. Used on the thread that runs the refreshes (the journal's
// connection belongs to it).
class DayRecorder {
public:
    struct Options {
        QString program; // as the journal names the program: "tarvelo", "tarvelo-web"
        // Work that took this long, or failed in the database itself, is an outage of the
        // database: its start and its end are recorded once each.
        qint64 outageMs = 5000;
    };

    // Opens the journal (an empty path: none). A journal that cannot be opened leaves one line on
    // standard error and records nothing; the program goes on.
    DayRecorder(const QString& path, const Clock& clock, Options options);

    bool isRecording() const { return m_recorder.isRecording(); }
    const QString& openError() const { return m_recorder.openError(); }

    // The program's start: the round it finds on the floor (Refresh::groupOnTheFloor) is given
    // back when the journal of today has not seen it leave the list: the board then follows it as
    // if it had not stopped, and the next refresh records it and works out the delay it left.
    // Without a journal of today (a first start, or no journal) it gives nothing back.
    std::optional<GrupoEnCurso>
    started(Refresh& refresh, const QList<QPair<QString, QString>>& settings, bool followTheFloor);

    // One tick's work, run and recorded. `resolutionMs`: how long before the refresh a change it
    // sees can have happened; by default the time since the previous refresh.
    RefreshOutcome run(Refresh& refresh, const RefreshInput& input,
                       std::optional<qint64> resolutionMs = std::nullopt);

    // The database failed outside a refresh (it could not be opened): an outage, from its first
    // failure until a refresh goes through.
    void databaseFailed();

    void stopped();

private:
    journal::Recorder m_recorder;
    const Clock& m_clock;
    Options m_options;
    QString m_competition;
    bool m_down = false;
    std::optional<QDateTime> m_lastRefresh;
};

} // namespace tarvelo
