/*
 * Turns the day's programme and the board state into JSON bodies with entity tags, compressed
 * forms and a push message. makeAnswers builds the whole-day and board bodies once and keeps the
 * source data beside them, while parejaBody builds one couple's body on request from that kept
 * programme. Rows go through rowJson in both cases, so an appearance looks the same in either
 * answer. Each tag is derived from the finished bytes, so it has to be computed after the JSON is
 * complete.
 */
#include "web/answers.h"

#include "delay/banner.h"
#include "web/compressed.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace tarvelo::web {

namespace {

// QJsonObject keeps its keys sorted, so equal content gives equal bytes and therefore the same
// tag, whatever the order of insertion.
Body bodyOf(const QJsonObject& object) {
    Body body;
    body.bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    body.etag = etagOf(body.bytes);
    return body;
}

QJsonObject previsionJson(const Prevision& p) {
    return {{QStringLiteral("hora"), p.hora},
            {QStringLiteral("desde"), p.desde},
            {QStringLiteral("hasta"), p.hasta}};
}

// The board state with the forecast of each painted entry: the entries are the first pending
// groups in order, each found by its name from where the one before was found.
QJsonObject estadoJson(const BoardState& estado, const Programme& programme) {
    QJsonObject object = estado.toJson();
    QJsonArray entries = object.value(QStringLiteral("entries")).toArray();
    // A negative siguiente would be an invalid index, so the search then starts at row 0.
    qsizetype next = std::max<qsizetype>(0, programme.siguiente);
    // The JSON array and estado.entries are read with the same index, so toJson must write one
    // element per entry, in the same order.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        for (qsizetype j = next; j < programme.rows.size(); ++j) {
            const ScheduleRow& row = programme.rows[j];
            if (!row.pendiente || row.grupo != estado.entries[i].line1)
                continue;
            if (row.prevision) {
                QJsonObject entry = entries[i].toObject();
                entry.insert(QStringLiteral("prevision"), previsionJson(*row.prevision));
                entries[i] = entry;
            }
            // Moving past the matched row lets a repeated group name find its next appearance: if
            // the first entry matches row 3, the second searches from row 4. This happens even
            // when the row has no forecast. An entry with no match leaves the start where it was.
            next = j + 1;
            break;
        }
    }
    object.insert(QStringLiteral("entries"), entries);
    object.insert(QStringLiteral("retraso"), retrasoJson(estado));
    return object;
}

} // namespace

// Twelve digest bytes become exactly 16 base64 characters with no padding, 18 with the quotes. The
// URL alphabet has no quote or backslash, so makeAnswers can paste the tag into JSON as a ready
// string.
QByteArray etagOf(const QByteArray& bytes) {
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return '"' + digest.left(12).toBase64(QByteArray::Base64UrlEncoding) + '"';
}

// A body of exactly 256 bytes stays uncompressed. Here, and when gzipOf returns nothing, both gzip
// fields stay empty.
Body withGzip(Body body) {
    if (body.bytes.size() <= kGzipFrom)
        return body;
    body.gzip = gzipOf(body.bytes);
    if (body.gzip.isEmpty())
        return body;
    // The compressed form is another representation: a tag of its own.
    body.gzipEtag = body.etag;
    // Inserted before the closing quote, so "abc" becomes "abc-gz" and is still a quoted tag.
    body.gzipEtag.insert(body.gzipEtag.size() - 1, "-gz");
    return body;
}

QJsonValue retrasoJson(const BoardState& estado) {
    // The test is on the optional, not on its number, so a delay of 0 would be written as 0 and
    // not as null.
    const std::optional<qint16> minutes = delayOfCaption(estado.banner);
    return minutes ? QJsonValue(*minutes) : QJsonValue(QJsonValue::Null);
}

QJsonObject rowJson(const ScheduleRow& row, bool siguiente) {
    QJsonObject object{
        {QStringLiteral("hora"), row.hora},
        {QStringLiteral("corregida"), row.corregida},
        {QStringLiteral("grupo"), row.grupo},
        {QStringLiteral("fase"), row.fase},
        {QStringLiteral("repesca"), row.round.repesca == 1},
        {QStringLiteral("estado"),
         row.pendiente ? QStringLiteral("pendiente") : QStringLiteral("bailado")},
        {QStringLiteral("siguiente"), siguiente},
    };
    // Without a round these keys are left out altogether, not set to null; the forecast below is
    // treated the same way.
    if (row.hasRound) {
        object.insert(QStringLiteral("categoria"), row.round.categoria);
        object.insert(QStringLiteral("ronda"), row.round.ronda);
    }
    if (row.prevision)
        object.insert(QStringLiteral("prevision"), previsionJson(*row.prevision));
    return object;
}

std::shared_ptr<const Answers> makeAnswers(Programme programme, BoardState estado,
                                           QTime computedAt) {
    auto answers = std::make_shared<Answers>();
    answers->computedAt = computedAt;

    QJsonArray grupos;
    for (qsizetype i = 0; i < programme.rows.size(); ++i)
        grupos.append(rowJson(programme.rows[i], i == programme.siguiente));
    const QJsonObject programa{
        {QStringLiteral("competicion"), programme.competicion},
        {QStringLiteral("banner"), estado.banner},
        {QStringLiteral("retraso"), retrasoJson(estado)},
        {QStringLiteral("grupos"), grupos},
    };
    answers->programaBody = withGzip(bodyOf(programa));
    answers->estadoBody = withGzip(bodyOf(estadoJson(estado, programme)));
    // The tag is the one of the uncompressed body, and the programme is those very bytes, so the
    // message and programaBody always agree.
    const QByteArray message = QByteArrayLiteral("{\"tipo\":\"programa\",\"etag\":") +
                               answers->programaBody.etag + QByteArrayLiteral(",\"programa\":") +
                               answers->programaBody.bytes + '}';
    answers->push = qCompress(message, 6).mid(4); // without Qt's own length prefix
    // The moves come last because everything above still reads from both parameters.
    answers->programme = std::move(programme);
    answers->estado = std::move(estado);
    return answers;
}

std::optional<Body> parejaBody(const Answers& answers, qint32 dorsal) {
    const Programme& programme = answers.programme;
    const auto found = programme.parejas.constFind(dorsal);
    // An unknown number gives nullopt, whereas a known couple with no matching row still gets a
    // body, with an empty rondas array.
    if (found == programme.parejas.cend())
        return std::nullopt;
    QJsonArray rondas;
    for (qsizetype i = 0; i < programme.rows.size(); ++i) {
        const ScheduleRow& row = programme.rows[i];
        // The index is the row's place in the whole programme, so siguiente marks the next group
        // of the day, not the couple's own next round.
        if (row.hasRound && found->contains(row.round))
            rondas.append(rowJson(row, i == programme.siguiente));
    }
    return bodyOf(QJsonObject{
        {QStringLiteral("dorsal"), dorsal},
        {QStringLiteral("competicion"), programme.competicion},
        {QStringLiteral("rondas"), rondas},
    });
}

} // namespace tarvelo::web
