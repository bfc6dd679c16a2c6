#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>

// The journal of the day: what a watcher of the competition (the board, tarvelo-web) saw happen,
// kept in a SQLite file of its own (WAL mode), never in the competition database. It is appended
// to as things happen and found again after a restart or a crash. The input is plain values,
// filled by whoever runs the refresh; nothing here reads the competition database.
namespace tarvelo::journal {

// The file's format. A file written by a later format is refused, never rewritten.
inline constexpr int kFormatVersion = 1;

// Why the stored delay changed.
enum class DelayCause {
    RoundFinished,    // the first group changed: the round before it was taken as finished
    LateSessionStart, // a session opener became overdue and the default delay was added
    Outside,          // changed by someone else (the scoring program, by hand)
    FirstReading      // the delay as found when the journal's day began
};

// What else the journal keeps.
enum class EventKind {
    ProgramStart,    // detail: version and settings, one "name=value" a line
    ProgramStop,     //
    OutageStart,     // the database stopped answering
    OutageEnd,       // it answers again
    CompetitionCode, // before / after: `tarvelo_codcompeticion`
    ScheduleSource   // before / after: where the groups come from (see ScheduleSource)
};

// Where the refresh found the groups: the pending-groups query, the generated schedule, or
// neither (the board waits for a setting).
enum class ScheduleSource { Query, Generated, None };

// A round seen leaving the pending list: its first score was recorded.
struct RoundSeen {
    qint16 categoria = 0;      // `cod_categoria`
    qint16 fase = 0;           // round number (1 the final)
    qint16 repesca = 0;        // 1 for a repechage
    QString grupo;             // the schedule's group text
    QString faseTexto;         // the schedule's round text
    QTime hora;                // scheduled time, uncorrected
    bool opensSession = false; // its `inicio_sesion` is 1
    bool followsBreak = false; // a round-99 entry (a break) stood before it in the schedule
    // The timetable's estimate and what it was made of (see roundEstimate).
    QString letter;
    qint16 columnMinutes = 0;
    qint64 couples = -1; // -1: not counted by the estimate (rounds 1 and 2)
    qint16 couplesPerHeat = -1;
    qint16 heats = 1;
    qint16 minutes = 0;
    bool estimateFellBack = false; // the fixed 7 minutes of a failed estimate
};

// Every record carries the clock time of the refresh that saw it and that refresh's resolution:
// what it records happened at most `resolutionMs` before `at`.
struct Seen {
    QDateTime at; // local time; as read back (readJournal), the same wall-clock time kept as UTC
    qint64 resolutionMs = 0;
};

// One refresh, as the recorder is given it.
struct RefreshSeen {
    Seen seen;
    QString competition; // `tarvelo_codcompeticion` as read
    ScheduleSource source = ScheduleSource::Query;
    qint16 delayBefore = 0; // the stored delay when the refresh began
    qint16 delayAfter = 0;  // and when it ended
    // Why delayAfter differs from delayBefore (when it does): RoundFinished or LateSessionStart.
    DelayCause cause = DelayCause::RoundFinished;
    QList<RoundSeen> finished; // rounds that left the pending list, in schedule order
};

struct ProgramStart {
    Seen seen;
    QString program; // "tarvelo", "tarvelo-web"
    QString version;
    QString competition; // `tarvelo_codcompeticion` as read at start; may be empty
    QList<QPair<QString, QString>> settings;
};

// What a journal holds, as read back.
struct RoundRecord {
    Seen seen;
    RoundSeen round;
    qint16 delayBefore = 0;
    qint16 delayAfter = 0;
};
struct DelayRecord {
    Seen seen;
    qint16 before = 0;
    qint16 after = 0;
    DelayCause cause = DelayCause::Outside;
};
struct EventRecord {
    Seen seen;
    EventKind kind = EventKind::ProgramStart;
    QString before;
    QString after;
    QString detail;
};
// One competition day: a competition code and the date it began. A day that runs past midnight
// stays one section.
struct Section {
    qint64 id = 0;
    QString competition;
    QDate date;
    QList<RoundRecord> rounds; // in the order they were seen
    QList<DelayRecord> delays;
    QList<EventRecord> events;
};
struct Contents {
    int version = 0;
    QList<Section> sections; // oldest first
};

// Where a program keeps its journal: the command line's path when given (empty: none), else the
// profile's entry when there is one (`no`, whatever its case: none), else the default. A relative
// path is taken from the working directory.
QString chooseJournalPath(const std::optional<QString>& option, const QString& profileEntry,
                          const QString& fallback);

QString causeName(DelayCause cause);
QString kindName(EventKind kind);
QString sourceName(ScheduleSource source);

// The journal file, open for appending. Opened and used on one thread (a Qt SQL connection
// belongs to the thread that opened it). Every append is one transaction: a crash loses at most
// the append in flight.
class Journal {
public:
    // Opens the file, creating it (and its tables) when it does not exist. On failure returns
    // nothing and `error` holds one message, in Spanish, naming the file: its folder missing,
    // locked by another program, written by another version, not a journal, or damaged.
    static std::unique_ptr<Journal> open(const QString& path, QString* error);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const QString& path() const { return m_path; }

    // The section the record at `at` for the competition belongs to: the open one when the
    // competition is the same and either the date is the same or its last record is less than
    // kNightGapHours old (a day across midnight); otherwise a new one. False on a failed write.
    bool enterSection(const QString& competition, const QDateTime& at);
    static constexpr int kNightGapHours = 6;
    // Whether a record at `at` for the competition goes on in the open section (a program
    // started again the same day), without writing anything.
    bool continuesSection(const QString& competition, const QDateTime& at) const;

    // The section appended to now, and what its last records said (read back on opening).
    qint64 sectionId() const { return m_section; }
    const QString& sectionCompetition() const { return m_sectionCompetition; }
    std::optional<qint16> lastDelay() const { return m_lastDelay; }
    std::optional<ScheduleSource> lastSource() const { return m_lastSource; }
    // Whether the open section already holds the round (a board started again recorded it).
    bool hasRound(const RoundSeen& round) const;
    // The time of the open section's last record (invalid: no section).
    const QDateTime& lastRecord() const { return m_lastRecord; }

    // Appends, each in one transaction. Everything of one refresh goes in together.
    struct Batch {
        QList<QPair<RoundSeen, QPair<qint16, qint16>>> rounds; // with the delay before, after
        QList<DelayRecord> delays;
        QList<EventRecord> events;
        Seen seen;
    };
    bool append(const Batch& batch);

    // The last failure's text (of the database); empty after a good append.
    const QString& lastError() const { return m_lastError; }

private:
    Journal(QString path, QString connectionName);
    bool prepareFile(QString* error);
    void loadState();
    bool inTransaction(const std::function<bool()>& body);
    void fail(const QSqlError& error);

    QString m_path;
    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_lastError;
    QSqlError m_failure;

    qint64 m_section = 0;
    QString m_sectionCompetition;
    QDate m_sectionDate;
    QDateTime m_lastRecord;
    std::optional<qint16> m_lastDelay;
    std::optional<ScheduleSource> m_lastSource;
    QSet<quint64> m_rounds; // keys of the open section's rounds
};

// Reads a whole journal, or only its last section (the day so far), read-only (a running board
// may be appending to it). On failure returns nothing and `error` holds one message naming the
// file: missing, another version, not a journal, damaged.
std::optional<Contents> readJournal(const QString& path, QString* error,
                                    bool lastSectionOnly = false);

} // namespace tarvelo::journal
