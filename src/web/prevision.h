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

} // namespace tarvelo::web
