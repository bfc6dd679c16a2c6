#pragma once

#include "data/config.h"
#include "data/database.h"
#include "journal/journal.h"
#include "web/programme.h"

#include <QTime>

namespace tarvelo::web {

// Puts the forecast of every pending group into the programme (`ScheduleRow::prevision`): the
// pending list read as the board reads it, the lengths learned from the day so far in the
// journal's section (none: the timetable's lengths, the round on the floor taken as begun at its
// corrected time). A forecast that cannot be made leaves the rows without one.
void addForecast(Programme& programme, Database& db, Config& cfg, QTime now,
                 const journal::Section* section);

// Gives every pending group of `programme` the forecast it had in `before`, where it was there
// (the same round, time and group). What the pages see while the new forecast is being made: the
// change itself goes out at once, the forecast follows it.
void carryForecast(Programme& programme, const Programme& before);

} // namespace tarvelo::web
