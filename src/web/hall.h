#pragma once

#include "web/answers.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QTime>

#include <memory>
#include <optional>

// A hall of several floors served by one tarvelo-web: how the floors are named on the command
// line, and the hall's own answers, made from the floors' answers (the hall page's summary and a
// couple's rounds on every floor).
namespace tarvelo::web {

// A floor as the organiser names it: its name (in the addresses `/pista/NAME/`) and the directory
// that holds its `Sarmelanto.ini`.
struct FloorSpec {
    QString name;
    QString directory;

    bool operator==(const FloorSpec&) const = default;
};

// Longest floor name.
constexpr qsizetype kMaxFloorName = 32;

// Whether a floor name may be used: ASCII letters, digits and '-', 1 to kMaxFloorName of them.
// A name is only ever a part of an address and a label, never a path.
bool isFloorName(QStringView name);

// One "nombre=directorio"; nothing, with the reason in Spanish, when it is not one.
std::optional<FloorSpec> parseFloor(const QString& text, QString* error);

// The floors of a list file's text: one "nombre=directorio" a line, blank lines and lines that
// begin with '#' left out. `source` names the file in the reasons.
std::optional<QList<FloorSpec>> parseFloorList(const QString& text, const QString& source,
                                               QString* error);

// Whether a set of floors may be served together: none named twice (whatever the case).
bool checkFloors(const QList<FloorSpec>& floors, QString* error);

// The journal of one floor: the service's journal path with "-NAME" before its extension
// (`tarvelo-web-diario.sqlite` gives `tarvelo-web-diario-NAME.sqlite`); empty stays empty.
QString floorJournal(const QString& journal, const QString& floor);

// A couple's number as an address gives it: digits only, 1 to kMaxDorsal; nothing otherwise.
constexpr qint32 kMaxDorsal = 99999999;
std::optional<qint32> dorsalOf(QStringView text);

// What the hall knows of one floor.
struct FloorView {
    QString name;
    std::shared_ptr<const Answers> answers; // null until its database was first read
    bool ok = false;                        // its last read worked
    QTime lastGood;                         // when a read last worked
};

// `/api/pabellon`: every floor in order, with its competition, banner, the group on the floor
// and the next two, the tag of its programme and whether it can be read (since when not).
Body hallBody(const QList<FloorView>& floors);

// The hall page's push message: `hallBody` compressed, as `Answers::push` is.
QByteArray hallPush(const Body& hall);

// `/api/pareja/{dorsal}` of the hall: the couple's rounds on every floor, each with its floor,
// in order of corrected time (counted from twelve hours before `now`, so that a day that runs
// past midnight keeps its order). Nothing when no floor knows the couple.
std::optional<Body> hallParejaBody(const QList<FloorView>& floors, qint32 dorsal, QTime now);

} // namespace tarvelo::web
