/*
 * Plays a competition day in simulated time, with one loop acting as both the scoring side and the
 * board. The schedule is read once into a table of rounds; after that both sides learn what is
 * pending by running the same query again. On each pass the scoring side may insert a first score,
 * which takes its round off that list. The watching side then compares the list with the previous
 * one, computes the delay and hands the result to the recorder, so scoring has to come first.
 */
#include "demo/recordedday.h"

#include "data/config.h"
#include "data/database.h"
#include "data/queries.h"
#include "data/schema.h"
#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "delay/banner.h"
#include "delay/clock.h"
#include "delay/correctedtime.h"
#include "delay/delaycomputation.h"
#include "journal/recorder.h"

#include <QHash>
#include <QRandomGenerator>

#include <memory>

namespace tarvelo::demo {

namespace {

class QuietBoxes : public MessageBoxes {
protected:
    void present(const MessageBox&) override {}
};

class QuietBanner : public DelayBanner {
public:
    void setCaption(const QString&) override {}
};

struct Entry {
    journal::RoundSeen round;
    quint64 key = 0;
};

// Each number goes through quint16 first, so a negative value cannot spread its sign bits over the
// other parts. Categoria 3, fase 2, repesca 1 gives 3 * 2^32 + 2 * 2^16 + 1.
quint64 keyOf(qint16 categoria, qint16 fase, qint16 repesca) {
    return (quint64(quint16(categoria)) << 32) | (quint64(quint16(fase)) << 16) | quint16(repesca);
}

} // namespace

RecordedDaySummary recordDay(const QString& dbPath, const QString& journalPath,
                             const RecordedDayOptions& options) {
    Database db(QStringLiteral("tarvelo-recorded-day"));
    db.open(dbPath, false);
    QuietBoxes boxes;
    Config cfg(db, boxes);
    FixedClock clock;
    QuietBanner banner;
    DelayComputation delay(db, cfg, clock, banner, QString());
    QRandomGenerator rng(options.seed);
    RecordedDaySummary summary;

    const QString code = cfg.text(settings::kTarveloCodCompeticion);
    const qint16 competition = values::competitionCode(code);

    // The schedule once, for what a round is (session opener, after a break).
    QHash<quint64, journal::RoundSeen> rounds;
    {
        Recordset rs = db.openRecordset(
            QStringLiteral("SELECT * FROM tarvelo WHERE cod_competicion = %1 ORDER BY hora, id")
                .arg(competition));
        // Set by a round-99 row and used up by the next real round, which relies on the rows
        // coming in time order; several such rows in succession count as one break.
        bool afterBreak = false;
        for (; !rs.eof(); rs.moveNext()) {
            const qint16 fase = values::wholeNumber16(rs.field(u"numfase"));
            if (fase == schema::kRonda99) {
                afterBreak = true;
                continue;
            }
            journal::RoundSeen r = journal::roundOfRow(rs, afterBreak);
            if (!r.hora.isValid())
                r.hora = QTime(0, 0);
            afterBreak = false;
            journal::fillEstimate(r, db, competition);
            rounds.insert(keyOf(r.categoria, r.fase, r.repesca), r);
        }
    }
    // A demo's schedule may be squeezed into a shorter day than its estimates add up to: the
    // floor keeps to the schedule's pace. Each letter then runs its own way against it.
    double estimated = 0;
    QTime first(23, 59), last(0, 0);
    for (const journal::RoundSeen& r : std::as_const(rounds)) {
        estimated += r.minutes + 1;
        first = std::min(first, r.hora);
        last = std::max(last, r.hora);
    }
    // Rounds from 10:00 to 12:00 whose estimates add up to 180 minutes give (120 + 15) / 180 =
    // 0.75; the 15 leaves room after the last start. The cap of 1 keeps a roomy schedule from
    // stretching the rounds, and an empty schedule takes 1 instead of dividing by zero.
    const double squeeze =
        estimated > 0 ? std::min(1.0, (first.secsTo(last) / 60.0 + 15) / estimated) : 1.0;
    QHash<QString, double> letterPace;
    // Drawn at a letter's first use and then kept, so all its rounds share one pace, between 0.8
    // and 1.35 times squeeze.
    auto paceOf = [&](const QString& letter) {
        if (!letterPace.contains(letter))
            letterPace.insert(letter, squeeze * (0.8 + 0.55 * rng.generateDouble()));
        return letterPace.value(letter);
    };

    // Runs the query afresh at each call, since scores inserted meanwhile change its result. Round
    // details come from the table read at the start; a key not found there yields a default
    // RoundSeen.
    auto pending = [&] {
        QList<Entry> out;
        Recordset rs = db.openRecordset(sConsultaPendientes(code, code));
        for (; !rs.eof(); rs.moveNext()) {
            const qint16 fase = values::wholeNumber16(rs.field(u"numfase"));
            if (fase == schema::kRonda99)
                continue;
            const quint64 key = keyOf(values::wholeNumber16(rs.field(u"cod_categoria")), fase,
                                      values::wholeNumber16(rs.field(u"repesca")));
            out.append({rounds.value(key), key});
        }
        return out;
    };

    auto recorder = std::make_unique<journal::Recorder>(journalPath);
    auto started = [&](const QDateTime& at) {
        recorder->programStarted({{at, 0},
                                  QStringLiteral("tarvelo"),
                                  QStringLiteral(TARVELO_VERSION),
                                  code,
                                  {{QStringLiteral("DataBase"), dbPath}}});
    };
    started(options.from);

    std::optional<Entry> floor; // the round now dancing, and when its first score comes
    QDateTime floorEnd;
    std::optional<QDateTime> lastEnd;
    QList<Entry> before = pending();
    std::optional<Entry> tracked;
    if (!before.isEmpty())
        tracked = before.first();
    bool down = false;
    bool restarted = false;
    QDateTime previousRefresh = options.from;

    for (QDateTime now = options.from; now <= options.to;
         now = now.addSecs(options.refreshSeconds)) {
        clock.set(now.time());

        // The scoring side: the round on the floor gets its first score when it is done.
        if (!floor) {
            const QList<Entry> list = pending();
            if (!list.isEmpty()) {
                floor = list.first();
                const journal::RoundSeen& r = floor->round;
                QDateTime scheduled(now.date(), r.hora);
                // A scheduled time more than twelve hours behind belongs to the next day: at
                // 23:50, a round at 00:05 is 85500 seconds back, over the limit of 43200, and
                // moves forward a day.
                if (now.secsTo(scheduled) < -12 * 3600)
                    scheduled = scheduled.addDays(1);
                // The first round of the run, a session opener and a round after a break wait for
                // their time; others follow straight on the previous end. Without a lastEnd,
                // scheduled is chosen, so the empty optional is not read.
                const bool waits = !lastEnd || r.opensSession || r.followsBreak;
                const QDateTime start =
                    waits && (!lastEnd || scheduled > *lastEnd) ? scheduled : *lastEnd;
                const double minutes = std::max(0.5, (r.minutes + 1) * paceOf(r.letter) *
                                                         (0.85 + 0.35 * rng.generateDouble()));
                floorEnd = start.addSecs(qint64(minutes * 60));
            }
        }
        if (floor && now >= floorEnd) {
            db.execute(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca, "
                                      "dorsal, juez, baile, puntuacion) VALUES (%1, %2, %3, 1, "
                                      "'A', 'W', 1)")
                           .arg(floor->round.categoria)
                           .arg(floor->round.fase)
                           .arg(floor->round.repesca));
            ++summary.roundsScored;
            // The computed end, not now, so that the refresh interval does not add up to a drift
            // over the day.
            lastEnd = floorEnd;
            floor.reset();
        }

        // The watching side.
        if (options.restart && !restarted && now >= *options.restart) {
            recorder->programStopped({now, 0});
            recorder = std::make_unique<journal::Recorder>(journalPath);
            started(now);
            restarted = true;
        }
        // The end moment is excluded. Scores go on being written during the outage, while the
        // continue leaves before, tracked and previousRefresh untouched. The first refresh
        // afterwards therefore reports the rounds finished meanwhile and the whole gap: 315
        // seconds for a five-minute outage at 15-second refreshes.
        if (options.outage && now >= options.outage->first && now < options.outage->second) {
            if (!down)
                recorder->outage({now, options.refreshSeconds * 1000}, true);
            down = true;
            continue;
        }
        if (down) {
            recorder->outage({now, options.refreshSeconds * 1000}, false);
            down = false;
        }

        journal::RefreshSeen seen;
        seen.seen = {now, previousRefresh.msecsTo(now)};
        previousRefresh = now;
        seen.competition = code;
        seen.delayBefore = cfg.whole16(settings::kDifHora);
        QList<Entry> list = pending();
        seen.cause = journal::DelayCause::RoundFinished;
        if (!list.isEmpty() && list.first().round.opensSession) {
            const QString corrected =
                sHoraCorregida(cfg, timeofday::format(list.first().round.hora));
            const QTime when = timeofday::parseText(corrected).value_or(QTime());
            // Seconds are cut off, so with a corrected time of 16:00 the opener counts as late
            // from 16:01:00. It must also be the round already tracked at the previous refresh;
            // being still on the list, it cannot trigger the computation for a finished round in
            // the same pass.
            if (when.isValid() && QTime(now.time().hour(), now.time().minute()) > when && tracked &&
                tracked->key == list.first().key) {
                delay.CalcularRetraso(when, 0, 1, list.first().round.repesca);
                seen.cause = journal::DelayCause::LateSessionStart;
            }
        }
        QSet<quint64> still;
        for (const Entry& e : list)
            still.insert(e.key);
        for (const Entry& e : before) {
            if (!still.contains(e.key))
                seen.finished.append(e.round);
        }
        // Only the departure of the followed round triggers this computation; other rounds that
        // left the list just go into seen.finished.
        if (tracked && !still.contains(tracked->key)) {
            const journal::RoundSeen& r = tracked->round;
            delay.CalcularRetraso(r.hora, r.categoria, r.fase, r.repesca);
            seen.cause = journal::DelayCause::RoundFinished;
        }
        // Nothing pending: the board shows its welcome message and follows no round.
        tracked = list.isEmpty() ? std::nullopt : std::optional<Entry>(list.first());
        seen.delayAfter = cfg.whole16(settings::kDifHora);
        recorder->refreshed(seen);
        before = list;
        ++summary.refreshes;
        summary.finalDelay = seen.delayAfter;
    }
    recorder->programStopped({options.to, 0});
    db.close();
    return summary;
}

} // namespace tarvelo::demo
