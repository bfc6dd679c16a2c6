#pragma once

#include "cycle/boardstate.h"
#include "data/config.h"
#include "data/database.h"
#include "web/programme.h"

#include <QTime>

namespace tarvelo::web {

// What the board shows now, computed from the database alone and without writing anything: the
// clock, the banner and the first `num_grupos_letrero` pending groups in the board's colours.
// The one place `/api/estado` comes from.
BoardState boardStateFor(Database& db, Config& cfg, const Programme& programme, QTime now);

} // namespace tarvelo::web
