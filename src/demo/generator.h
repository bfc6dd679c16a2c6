#pragma once

#include <QString>
#include <QTime>

#include <optional>

// A realistic competition database built around a time of day, so that a board started on it
// has rounds already scored behind it and rounds still to go out ahead of it.
namespace tarvelo::demo {

// How much a generated database holds. Every competition is laid out the same way: an opening
// ceremony, the first rounds (3) of every category, the repechages, the semi-finals (2) and the
// finals (1), breaks spread between them and the trophy presentation at the end.
struct DemoSize {
    QString name;
    int competitions = 1;
    int categoriesPerCompetition = 10;
    int minCouples = 14; // couples entered in a category's first round
    int maxCouples = 36;
    int judges = 5;
    int dances = 2;
    int breaksPerCompetition = 2; // round-99 breaks besides the opening and the trophies
    int repechagePercent = 70;    // share of the categories with a repechage round
    int dayMinutes = 15 * 60;     // longest day: a longer schedule is compressed into it
    int couplesPerHeatMin = 6;    // `dorsales_tanda` range
    int couplesPerHeatMax = 12;
};

// "demo" (one competition of about forty schedule rows), "competition" (one competition of
// about 300 rows) or "season" (50 competitions); nothing for any other name.
std::optional<DemoSize> demoSize(const QString& name);

// What a generation wrote.
struct DemoSummary {
    int competitions = 0;
    int categories = 0;
    int scheduleRows = 0;
    int round99Rows = 0;
    int scoredRounds = 0;  // scheduled before `now`, with their scores
    int pendingRounds = 0; // scheduled at or after `now`, without scores
    qint64 scores = 0;
    qint64 couples = 0; // rows of `dorsales`
    int configuredCompetition = 0;
    QTime firstTime; // of the configured competition
    QTime lastTime;
};

// Creates the database file at `path` (an existing file is a failure and is left untouched) and
// fills it in one transaction. The same seed, size and time of day give the same content. About
// two fifths of the day lie before `now` at any hour: in the evening the day runs past midnight,
// just after midnight it began the evening before. Every
// setting holds its typical value, except `tarvelo_codcompeticion`, which names the
// configured competition. Failures are `tarvelo::Failure`; a failed fill leaves no file behind.
DemoSummary generateDemo(const QString& path, quint32 seed, const DemoSize& size, QTime now);

} // namespace tarvelo::demo
