#pragma once

#include "cycle/boardstate.h"
#include "web/programme.h"

#include <QByteArray>
#include <QTime>

#include <memory>
#include <optional>

// Everything the service answers, computed once per change of the database and then served to
// every client as it stands: the bodies are ready bytes, each with its entity tag.
namespace tarvelo::web {

struct Body {
    QByteArray bytes;
    QByteArray etag; // quoted, strong
    // The same bytes compressed with gzip, for the clients that accept it, and their own tag;
    // empty where the body is not worth compressing.
    QByteArray gzip;
    QByteArray gzipEtag;
};

// A strong entity tag for a body: a digest of its bytes, quoted.
QByteArray etagOf(const QByteArray& bytes);

// The body with its gzip form, when it has more than kGzipFrom bytes (below that the head of
// the answer outweighs what compression saves).
constexpr qsizetype kGzipFrom = 256;
Body withGzip(Body body);

struct Answers {
    QTime computedAt;
    Programme programme;
    BoardState estado;
    Body estadoBody;   // `/api/estado`: the board state
    Body programaBody; // `/api/programa`: the whole day
    // The WebSocket message that carries the whole day to the live page: the JSON text
    // compressed as a zlib stream (a tenth of its size), sent as one binary frame.
    QByteArray push;
};

// Builds the bodies from what was read.
std::shared_ptr<const Answers> makeAnswers(Programme programme, BoardState estado,
                                           QTime computedAt);

// `retraso` beside `banner`: the delay in minutes the banner says (the board's own Spanish text,
// served as it is), for the pages to word it in the visitor's language; null for a banner that
// says none.
QJsonValue retrasoJson(const BoardState& estado);

// The JSON of one appearance, as `/api/programa` and `/api/pareja` give it.
QJsonObject rowJson(const ScheduleRow& row, bool siguiente);

// `/api/pareja/{dorsal}`: every round of this competition the couple is entered in, in
// schedule order with its status; nothing when no couple has that number.
std::optional<Body> parejaBody(const Answers& answers, qint32 dorsal);

} // namespace tarvelo::web
