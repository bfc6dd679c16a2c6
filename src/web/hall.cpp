/*
 * Turns the organiser's text into a list of named floors, and the floors' answers into the JSON
 * that the hall serves. parseFloorList hands each useful line to parseFloor, which checks the name
 * with isFloorName; neither looks for duplicates or an empty list, so checkFloors has to see the
 * finished list. On the answering side, hallBody and hallParejaBody read FloorView values and end
 * in bodyOf, and hallPush wraps a body already made.
 */
#include "web/hall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace tarvelo::web {

namespace {

// The tag is taken from the plain JSON, before withGzip. QJsonObject keeps its keys sorted, so
// equal content gives an equal tag.
Body bodyOf(const QJsonObject& object) {
    Body body;
    body.bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    body.etag = etagOf(body.bytes);
    return withGzip(std::move(body));
}

// Minutes of a "hh:mm" text; -1 when it is not one.
int minutesOf(const QString& text) {
    // Only the first five characters count, so "17:05:30" reads as 17:05, or 1025 minutes.
    const QTime time = QTime::fromString(text.left(5), QStringLiteral("HH:mm"));
    return time.isValid() ? time.hour() * 60 + time.minute() : -1;
}

// A floor whose last read failed can still hold older answers, and then carries "desde" together
// with the last known programme. Without answers the object ends early, so a reader can't count on
// the later keys.
QJsonObject floorJson(const FloorView& floor) {
    QJsonObject object{
        {QStringLiteral("nombre"), floor.name},
        {QStringLiteral("bd"), floor.ok},
    };
    if (!floor.ok)
        object.insert(QStringLiteral("desde"),
                      floor.lastGood.isValid() ? floor.lastGood.toString(QStringLiteral("HH:mm"))
                                               : QString());
    if (!floor.answers)
        return object;
    const Programme& programme = floor.answers->programme;
    object.insert(QStringLiteral("competicion"), programme.competicion);
    object.insert(QStringLiteral("banner"), floor.answers->estado.banner);
    object.insert(QStringLiteral("retraso"), retrasoJson(floor.answers->estado));
    object.insert(QStringLiteral("etag"), QString::fromLatin1(floor.answers->programaBody.etag));
    QJsonValue onFloor = QJsonValue::Null;
    QJsonArray next;
    // A negative siguiente leaves en_pista null and siguientes empty. With siguiente 3, row 3 is
    // shown and the search starts at row 4, passing over rows that aren't pending until it has two
    // or the rows run out.
    if (programme.siguiente >= 0) {
        onFloor = rowJson(programme.rows[programme.siguiente], true);
        for (qsizetype i = programme.siguiente + 1; i < programme.rows.size() && next.size() < 2;
             ++i) {
            if (programme.rows[i].pendiente)
                next.append(rowJson(programme.rows[i], false));
        }
    }
    object.insert(QStringLiteral("en_pista"), onFloor);
    object.insert(QStringLiteral("siguientes"), next);
    return object;
}

} // namespace

bool isFloorName(QStringView name) {
    if (name.isEmpty() || name.size() > kMaxFloorName)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-';
    });
}

std::optional<FloorSpec> parseFloor(const QString& text, QString* error) {
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        if (error)
            *error = QStringLiteral("«%1» no es nombre=directorio").arg(text);
        return std::nullopt;
    }
    // Split at the first '=', so the directory may hold more of them: "A=/srv/x=1" gives "A" and
    // "/srv/x=1".
    FloorSpec floor{text.left(equals).trimmed(), text.mid(equals + 1).trimmed()};
    if (!isFloorName(floor.name)) {
        if (error)
            *error = QStringLiteral("«%1» no vale como nombre de pista: solo letras sin acento, "
                                    "cifras y guiones, de 1 a %2")
                         .arg(floor.name)
                         .arg(kMaxFloorName);
        return std::nullopt;
    }
    if (floor.directory.isEmpty()) {
        if (error)
            *error = QStringLiteral("falta el directorio de la pista %1").arg(floor.name);
        return std::nullopt;
    }
    return floor;
}

std::optional<QList<FloorSpec>> parseFloorList(const QString& text, const QString& source,
                                               QString* error) {
    QList<FloorSpec> floors;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QString why;
        const std::optional<FloorSpec> floor = parseFloor(line, &why);
        // One bad line refuses the whole text, so no partial list comes back. The number given
        // counts blank and comment lines too.
        if (!floor) {
            if (error)
                *error = QStringLiteral("%1, línea %2: %3").arg(source).arg(i + 1).arg(why);
            return std::nullopt;
        }
        floors.append(*floor);
    }
    return floors;
}

bool checkFloors(const QList<FloorSpec>& floors, QString* error) {
    if (floors.isEmpty()) {
        if (error)
            *error = QStringLiteral("no se ha nombrado ninguna pista");
        return false;
    }
    QSet<QString> seen;
    for (const FloorSpec& floor : floors) {
        const QString key = floor.name.toLower();
        if (seen.contains(key)) {
            if (error)
                *error = QStringLiteral("la pista %1 está nombrada dos veces").arg(floor.name);
            return false;
        }
        seen.insert(key);
    }
    return true;
}

QString floorJournal(const QString& journal, const QString& floor) {
    if (journal.isEmpty())
        return {};
    const qsizetype slash = std::max(journal.lastIndexOf(u'/'), journal.lastIndexOf(u'\\'));
    const qsizetype dot = journal.lastIndexOf(u'.');
    const QString suffix = u'-' + floor;
    // The dot counts only inside the file name and after its first character. For floor A,
    // "/x.d/diario" becomes "/x.d/diario-A" and "dir/.diario" becomes "dir/.diario-A".
    if (dot <= slash + 1) // no extension (or a hidden file's only dot)
        return journal + suffix;
    return journal.left(dot) + suffix + journal.mid(dot);
}

std::optional<qint32> dorsalOf(QStringView text) {
    // At most eight digits keep the sum below within qint32. Leading zeros are accepted: "007"
    // gives 7, while "0" fails the range check at the end.
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    qint32 number = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c.unicode() - u'0');
    }
    if (number < 1 || number > kMaxDorsal)
        return std::nullopt;
    return number;
}

Body hallBody(const QList<FloorView>& floors) {
    QJsonArray list;
    for (const FloorView& floor : floors)
        list.append(floorJson(floor));
    return bodyOf(QJsonObject{{QStringLiteral("pistas"), list}});
}

QByteArray hallPush(const Body& hall) {
    // Tag and body are pasted in as they stand, so both must already be valid JSON.
    const QByteArray message = QByteArrayLiteral("{\"tipo\":\"pabellon\",\"etag\":") + hall.etag +
                               QByteArrayLiteral(",\"pabellon\":") + hall.bytes + '}';
    return qCompress(message, 6).mid(4); // without Qt's own length prefix
}

std::optional<Body> hallParejaBody(const QList<FloorView>& floors, qint32 dorsal, QTime now) {
    struct Found {
        int order;
        QJsonObject row;
    };
    QList<Found> found;
    bool known = false;
    // Twelve hours after now is the same clock time as twelve hours before. At 23:30 this is 2130:
    // a round at 22:00 gets (1320 - 2130 + 2880) % 1440 = 630 and one at 00:15 gets 765, so it
    // sorts later. The two added days keep the dividend positive. An invalid now counts as
    // midnight.
    const int from = (now.isValid() ? now.hour() * 60 + now.minute() : 0) + 12 * 60;
    for (const FloorView& floor : floors) {
        if (!floor.answers)
            continue;
        const Programme& programme = floor.answers->programme;
        const auto rounds = programme.parejas.constFind(dorsal);
        if (rounds == programme.parejas.cend())
            continue;
        // Set even if no row matches below: the couple then gets an empty list of rounds instead
        // of nothing.
        known = true;
        for (qsizetype i = 0; i < programme.rows.size(); ++i) {
            const ScheduleRow& row = programme.rows[i];
            if (!row.hasRound || !rounds->contains(row.round))
                continue;
            QJsonObject object = rowJson(row, i == programme.siguiente);
            object.insert(QStringLiteral("pista"), floor.name);
            object.insert(QStringLiteral("competicion"), programme.competicion);
            const int minutes = minutesOf(row.corregida);
            // A row without a readable time gets 2880, above the 1439 a timed row can reach, and
            // so goes last.
            found.append({minutes < 0 ? 2 * 1440 : (minutes - from + 2 * 1440) % 1440, object});
        }
    }
    if (!known)
        return std::nullopt;
    // Stable, so rounds at the same minute keep the order of the floors and, within one, of its
    // programme.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.order < b.order; });
    QJsonArray rondas;
    for (const Found& one : std::as_const(found))
        rondas.append(one.row);
    return bodyOf(QJsonObject{
        {QStringLiteral("dorsal"), dorsal},
        {QStringLiteral("rondas"), rondas},
    });
}

} // namespace tarvelo::web
