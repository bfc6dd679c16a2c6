/*
 * Judges the bytes of one HTTP request head and returns a verdict with the offsets where the head
 * lies. Size limits come first, so an endless head is refused before it is whole; then the request
 * line, the headers and a possible WebSocket upgrade are checked in that order, and the first rule
 * broken decides the status. Nothing is kept between calls, so each call needs the head from its
 * beginning.
 */
#include "web/requesthead.h"

#include <QCryptographicHash>
#include <QList>

namespace tarvelo::web {

namespace {

// The head, skipped and length keep their defaults: a refusal gives no offset from which a next
// request could be read.
RequestScan refused(int status, const char* reason, QByteArray extraHeaders = {}) {
    RequestScan scan;
    scan.state = RequestScan::State::Refused;
    scan.refusal = {status, QByteArray(reason), std::move(extraHeaders)};
    return scan;
}

// Tells a 405 from a 501. GET is missing from the list because scanRequest has let it through
// before asking. Methods are compared with their case, so "post" is unknown.
bool isKnownMethod(QByteArrayView method) {
    for (const char* known :
         {"HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "CONNECT", "TRACE"}) {
        if (method == known)
            return true;
    }
    return false;
}

// Qt's HTTP server skips these before a request line: the guard must skip the same.
bool isLeadingBlank(char c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\v';
}

// Whole items are compared, without regard to case: "keep-alive, Upgrade" holds "upgrade", while
// "upgraded" does not.
bool hasToken(const QByteArray& list, QByteArrayView token) {
    for (const QByteArray& item : list.split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray withoutCr(QByteArrayView line) {
    return (line.endsWith('\r') ? line.chopped(1) : line).toByteArray();
}

} // namespace

bool isWebSocketKey(QByteArrayView key) {
    // 16 bytes make 22 base64 characters and two of padding, 24 in all.
    if (key.size() != 24 || !key.endsWith("=="))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        key.toByteArray(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The 22 characters carry 132 bits for 128 of data. The decoder may ignore the four left over,
    // so encoding again and comparing shows whether they were zero.
    return decoded && decoded.decoded.size() == 16 &&
           decoded.decoded.toBase64() == key; // no stray bits in the last character
}

QByteArray webSocketAccept(QByteArrayView key) {
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(key);
    // The fixed text that the WebSocket standard appends to the key. The key is hashed as its
    // base64 characters, not as the bytes they stand for.
    sha1.addData(QByteArrayView("258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
    return sha1.result().toBase64();
}

RequestScan scanRequest(QByteArrayView bytes, const HeadRules& rules, bool firstOnConnection) {
    qsizetype start = 0;
    while (start < bytes.size() && isLeadingBlank(bytes[start]))
        ++start;
    const QByteArrayView rest = bytes.sliced(start);

    const qsizetype lineEnd = rest.indexOf('\n');
    // With no line end yet, all the bytes so far count as the first line, so a line that never
    // ends is still stopped.
    const qsizetype firstLine = lineEnd < 0 ? rest.size() : lineEnd;
    // The 32 bytes leave room for the method, the version and the blanks. This is a rough early
    // limit (2080 with the default rules); the target's own length is checked once it has been
    // split off.
    if (firstLine > rules.maxTargetBytes + 32)
        return refused(414, "Ruta demasiado larga");
    qsizetype end = -1;
    // Both forms of blank line are searched and the earlier end wins. Taking the first form found
    // could run past this head into a later request in the same bytes.
    for (QByteArrayView terminator : {QByteArrayView("\n\n"), QByteArrayView("\n\r\n")}) {
        const qsizetype found = rest.indexOf(terminator);
        if (found >= 0 && (end < 0 || found + terminator.size() < end))
            end = found + terminator.size();
    }
    if (end < 0) {
        if (rest.size() > rules.maxHeaderBytes)
            return refused(431, "Cabeceras demasiado largas");
        RequestScan scan;
        scan.skipped = start;
        return scan; // the rest of the head is still on its way
    }
    if (end > rules.maxHeaderBytes)
        return refused(431, "Cabeceras demasiado largas");

    QList<QByteArrayView> lines;
    // A line end is found at every turn, since the head ends in one. The first line is never
    // blank, as the leading blanks were skipped, so a request line remains after the last is
    // removed.
    for (qsizetype from = 0; from < end;) {
        const qsizetype next = rest.indexOf('\n', from);
        lines.append(rest.sliced(from, next - from));
        from = next + 1;
    }
    lines.removeLast(); // the blank line that ends the head

    // Two blanks in a row give an empty fourth piece, so they are refused as well.
    const QList<QByteArray> requestLine = withoutCr(lines.first()).split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty())
        return refused(400, "Petición mal formada");
    const QByteArray& version = requestLine[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        if (version.startsWith("HTTP/"))
            return refused(505, "Solo se admite HTTP/1.0 y HTTP/1.1");
        return refused(400, "Petición mal formada");
    }
    const QByteArray& method = requestLine[0];
    if (method != "GET") {
        if (isKnownMethod(method))
            return refused(405, "Solo se admite GET", QByteArrayLiteral("Allow: GET\r\n"));
        return refused(501, "Método desconocido");
    }
    RequestScan scan;
    RequestHead& head = scan.head;
    head.target = requestLine[1];
    head.http10 = version == "HTTP/1.0";
    if (head.target.size() > rules.maxTargetBytes)
        return refused(414, "Ruta demasiado larga");
    if (!head.target.startsWith('/'))
        return refused(400, "Petición mal formada");

    int hosts = 0;
    QByteArray connection;
    QByteArray upgrade;
    QByteArray version13;
    bool hasUpgrade = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCr(lines[i]);
        // A folded line, a line without a name or a name with blanks: the standard asks for a
        // 400, and a server that guessed could read a different request than a proxy did.
        if (line.isEmpty() || line.startsWith(' ') || line.startsWith('\t'))
            return refused(400, "Cabecera mal formada");
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).contains(' ') || line.left(colon).contains('\t'))
            return refused(400, "Cabecera mal formada");
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // The length returned covers the head alone, so a request with a body cannot pass.
        // "Content-Length: 0" announces none and is let through.
        if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
            return refused(413, "No se admiten cuerpos de petición");
        if (name == "host") {
            ++hosts;
        } else if (name == "connection") {
            // Repeated Connection lines add up to one list. The comma in front leaves an empty
            // first item, which matches no token.
            connection += ',' + value;
        } else if (name == "upgrade") {
            hasUpgrade = true;
            upgrade = value;
        } else if (name == "sec-websocket-key") {
            head.webSocketKey = value;
        } else if (name == "sec-websocket-version") {
            version13 = value;
        } else if (name == "x-forwarded-for") {
            const QList<QByteArray> addresses = value.split(',');
            // A later line replaces an earlier one, so what stays is the last address of the last
            // line.
            head.forwardedFor = addresses.last().trimmed();
        }
    }
    // HTTP/1.1 demands exactly one Host; HTTP/1.0 may come without it.
    if (!head.http10 && hosts != 1)
        return refused(400, "Falta la cabecera Host o está repetida");
    head.closeAfter = head.http10 || hasToken(connection, "close");

    if (hasUpgrade) {
        if (upgrade.compare("websocket", Qt::CaseInsensitive) != 0 ||
            (head.target != rules.webSocketPath &&
             !rules.moreWebSocketPaths.contains(head.target)) ||
            !rules.webSocketsServed)
            return refused(404, "No existe esa página");
        // Browsers open every WebSocket on a connection of its own.
        if (!firstOnConnection)
            return refused(400, "El WebSocket necesita una conexión propia");
        if (head.http10 || !hasToken(connection, "upgrade"))
            return refused(400, "Petición de WebSocket mal formada");
        if (version13 != "13")
            return refused(426, "Versión de WebSocket no admitida",
                           QByteArrayLiteral("Sec-WebSocket-Version: 13\r\n"));
        if (!isWebSocketKey(head.webSocketKey))
            return refused(400, "Clave de WebSocket no válida");
        head.webSocket = true;
    }
    scan.state = RequestScan::State::Whole;
    // The length is counted after the skipped blanks, so the request ends at their sum. Two blank
    // bytes before "GET / HTTP/1.1", "Host: a" and the blank line, all with CRLF, give 2 and 27:
    // the next request begins at byte 29.
    scan.skipped = start;
    scan.length = end;
    return scan;
}

} // namespace tarvelo::web
