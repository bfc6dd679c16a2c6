#pragma once

#include "data/config.h"
#include "data/database.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The whole day of the configured competition as the phones see it: every appearance on the
// floor with its scheduled and corrected times and whether it is still to go out, decided as the
// pending-groups query decides it. Read-only: only SELECT statements, every outside value bound.
namespace tarvelo::web {

// A round as scores and couples name it: category, round number and repechage flag.
struct RoundKey {
    qint32 categoria = 0;
    qint32 ronda = 0;
    qint32 repesca = 0;

    bool operator==(const RoundKey&) const = default;
};

// When a pending group is expected to go out, and the band it should fall in four times in five
// (see forecast/forecast.h), as "hh:mm".
struct Prevision {
    QString hora;
    QString desde;
    QString hasta;

    bool operator==(const Prevision&) const = default;
};

struct ScheduleRow {
    QString hora;      // scheduled, "hh:mm" (or the stored text when it is not a time)
    QString corregida; // shifted by the stored delay
    QString grupo;
    QString fase;
    bool hasRound = false; // numfase and cod_categoria are whole numbers
    RoundKey round;
    bool pendiente = false;
    std::optional<Prevision> prevision; // pending groups, when a forecast could be made
};

struct Programme {
    QString competicion; // `descripcion` of the configured competition
    QString codigo;      // the configured code as stored
    QList<ScheduleRow> rows;
    qsizetype siguiente = -1; // the first pending row: the group going out next
    // Couples by number: the rounds of this competition each one is entered in.
    QHash<qint32, QList<RoundKey>> parejas;
};

// The competition code as a number: an optional sign and digits, blanks around them allowed.
// Anything else is a type-mismatch failure.
qint64 competitionCode(const QString& stored);

// Reads the programme. Where the board's list comes from the generated schedule
// (`tarvelo_generado`), so does this one, every row pending. Failures are `tarvelo::Failure`.
Programme readProgramme(Database& db, Config& cfg);

} // namespace tarvelo::web
