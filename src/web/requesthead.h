#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The request guard's reading of a request head, apart from sockets: given the bytes of a
// connection from where one request begins, it says whether the head is whole yet, where it ends,
// and whether it may pass. Every decision the guard makes about a request's bytes is made here.
namespace tarvelo::web {

struct HeadRules {
    int maxTargetBytes = 2048; // the path and query of a request line
    int maxHeaderBytes = 8192; // request line and headers together
    QByteArray webSocketPath = QByteArrayLiteral("/ws");
    // Further paths where a WebSocket may open (a hall's floors: `/pista/NAME/ws`).
    QList<QByteArray> moreWebSocketPaths;
    bool webSocketsServed = true;
};

// A request that may not pass: the status of the answer, its reason (Spanish, in the body) and
// any header lines the answer must carry.
struct Refusal {
    int status = 0;
    QByteArray reason;
    QByteArray extraHeaders;
};

struct RequestHead {
    QByteArray target;
    bool http10 = false;
    bool closeAfter = false; // HTTP/1.0, or "Connection: close": the answer ends the connection
    bool webSocket = false;  // a valid WebSocket handshake on the WebSocket's path
    QByteArray webSocketKey; // its Sec-WebSocket-Key, as sent
    QByteArray forwardedFor; // the last address of X-Forwarded-For, as sent; empty if none
};

struct RequestScan {
    enum class State { Incomplete, Whole, Refused };
    State state = State::Incomplete;
    // Blank bytes before the request line (ignored), then the head itself with its blank line.
    qsizetype skipped = 0;
    qsizetype length = 0;
    RequestHead head; // when Whole
    Refusal refusal;  // when Refused
};

// Reads one request head from the start of `bytes`. `firstOnConnection` says whether the request
// is the connection's first: only a first request may ask for the WebSocket. Line ends are CRLF
// or a bare LF, as Qt's HTTP server reads them, so that the guard and the server always agree on
// where a request ends.
RequestScan scanRequest(QByteArrayView bytes, const HeadRules& rules, bool firstOnConnection);

// Whether a Sec-WebSocket-Key is what the WebSocket standard asks for: 16 bytes in base64.
bool isWebSocketKey(QByteArrayView key);

// The Sec-WebSocket-Accept that answers a key.
QByteArray webSocketAccept(QByteArrayView key);

} // namespace tarvelo::web
