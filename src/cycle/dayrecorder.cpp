/*
 * Times each refresh and passes what it found to the day's journal. The start runs first, since it
 * reads the competition's text and the time of today's last record, which later steps build on.
 * Refreshes and failures outside them share one outage flag, so an outage that is already open is
 * not opened again.
 */
#include "cycle/dayrecorder.h"

#include "data/settings.h"
#include "diag/failure.h"
#include "diag/trace.h"

#include <QElapsedTimer>

namespace tarvelo {

DayRecorder::DayRecorder(const QString& path, const Clock& clock, Options options)
    : m_recorder(path), m_clock(clock), m_options(std::move(options)) {}

std::optional<GrupoEnCurso> DayRecorder::started(Refresh& refresh,
                                                 const QList<QPair<QString, QString>>& settings,
                                                 bool followTheFloor) {
    if (!isRecording())
        return std::nullopt;
    const QDateTime at = m_clock.now();
    std::optional<FloorAtStart> floor;
    // If the second call throws, the competition read by the first stays set, and the start is
    // still recorded with no group to follow.
    try {
        m_competition = refresh.competitionText();
        if (followTheFloor)
            floor = refresh.groupOnTheFloor();
    } catch (const Failure& failure) {
        // The refreshes report what the database does wrong; start-up goes on without it.
        traceLine(QStringLiteral("tarvelo: no se sabe qué grupo estaba en pista: ") +
                  failure.description());
    }
    // Asked before the start is recorded: the start of a new day opens its section.
    std::optional<GrupoEnCurso> follow;
    if (floor && m_recorder.missedToday(m_competition, at, floor->round)) {
        follow = floor->grupo;
        refresh.expectToLeave(floor->round);
    }
    // The first refresh's changes happened at most since the last record of today.
    m_lastRefresh = m_recorder.lastRecordToday(m_competition, at).value_or(at);
    m_recorder.programStarted(
        {{at, 0}, m_options.program, QStringLiteral(TARVELO_VERSION), m_competition, settings});
    return follow;
}

RefreshOutcome DayRecorder::run(Refresh& refresh, const RefreshInput& input,
                                std::optional<qint64> resolutionMs) {
    if (!isRecording())
        return refresh.run(input);
    const QDateTime begun = m_clock.now();
    QElapsedTimer took;
    took.start();
    RefreshOutcome outcome = refresh.run(input);
    const qint64 tookMs = took.elapsed();

    const bool slow = tookMs >= m_options.outageMs;
    // Slow work that still reads the mode opens and closes an outage in one call: with a limit of
    // 5000 ms, a run of 6200 ms records a start at the time it began and an end now.
    if ((outcome.databaseFailed || slow) && !m_down) {
        m_recorder.outage({begun, 0}, true);
        m_down = true;
    }
    // The last refresh time stays as it was, so the next good refresh covers the gap: good ones at
    // 10:00:00 and 10:01:00 around a failure give 60000 ms.
    if (outcome.databaseFailed)
        return outcome;
    if (m_down && outcome.modeRead) {
        m_recorder.outage({m_clock.now(), tookMs}, false);
        m_down = false;
    }
    if (outcome.day) {
        journal::RefreshSeen seen = *outcome.day;
        // Without a given value, a clock that went back yields 0, not a negative time.
        if (resolutionMs)
            seen.seen.resolutionMs = *resolutionMs;
        else if (m_lastRefresh)
            seen.seen.resolutionMs = std::max<qint64>(0, m_lastRefresh->msecsTo(seen.seen.at));
        m_lastRefresh = seen.seen.at;
        m_recorder.refreshed(seen);
    }
    return outcome;
}

void DayRecorder::databaseFailed() {
    if (!isRecording() || m_down)
        return;
    m_recorder.outage({m_clock.now(), 0}, true);
    m_down = true;
}

void DayRecorder::stopped() {
    m_recorder.programStopped({m_clock.now(), 0});
}

} // namespace tarvelo
