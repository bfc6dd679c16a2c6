#pragma once

#include "data/database.h"
#include "journal/journal.h"

#include <memory>

namespace tarvelo::journal {

// What a watcher of the competition writes into its journal, decided from what each refresh saw:
// call it once per refresh (and at the program's start and stop, and at each edge of a database
// outage). It keeps in memory what the journal last said (the delay, the source, the rounds of
// the day), so a refresh that changed nothing writes nothing. Used on one thread.
//
// A journal that cannot be opened leaves one line on standard error (openError() has it for a
// screen) and the recorder records nothing: the program goes on without a journal. A failed
// append leaves one line when the failures start and one when appending works again, with the
// count of what was lost between them; the refreshes in between are not retried.
class Recorder {
public:
    // An empty path: no journal, and no message.
    explicit Recorder(const QString& path);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool isRecording() const { return m_journal != nullptr; }
    const QString& openError() const { return m_openError; }
    // Appends that failed since the last one that worked.
    qint64 lostAppends() const { return m_lost; }

    // Whether the journal's open section goes on with a record at `at` for the competition (the
    // program started again the same day) and has not seen the round leave the list: a round
    // that left while nobody recorded, or whose record a crash lost.
    bool missedToday(const QString& competition, const QDateTime& at, const RoundSeen& round) const;
    // The time of the last record of the section that a record at `at` for the competition goes
    // on in; none when it starts a new one.
    std::optional<QDateTime> lastRecordToday(const QString& competition, const QDateTime& at) const;

    void programStarted(const ProgramStart& start);
    // What one refresh saw: the section (a new competition code or a new day starts another),
    // a change of the schedule source, the changes of the delay (one made from outside between
    // refreshes, then the refresh's own with its cause), and the rounds that left the pending
    // list, each once per section.
    void refreshed(const RefreshSeen& refresh);
    void outage(const Seen& seen, bool started);
    void programStopped(const Seen& seen);

private:
    bool enter(const QString& competition, const QDateTime& at, Journal::Batch& batch);
    void write(const Journal::Batch& batch);
    void failed();

    std::unique_ptr<Journal> m_journal;
    QString m_openError;
    qint64 m_lost = 0;
};

// Fills the round's estimate parts as the delay computation estimates them: the category's
// letter read from `categorias` (no row: the estimate counts as fallen back to 7), the timing
// figures of the competition. Runs on the database side, beside the refresh.
void fillEstimate(RoundSeen& round, Database& db, qint16 iCodCompeticion);

// The round that the current schedule row (of `tarvelo`, or of the board's list) stands for, as
// the journal keeps it, without its estimate; `afterBreak`: a round-99 row stood before it.
// A field that does not read is a failure.
RoundSeen roundOfRow(const Recordset& row, bool afterBreak);

} // namespace tarvelo::journal
