#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The frames of the WebSocket standard (RFC 6455) as the live pages' server reads and writes
// them, apart from sockets.
namespace tarvelo::web::frame {

enum Opcode : quint8 {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Close codes the server sends.
enum CloseCode : quint16 {
    Normal = 1000,
    ProtocolError = 1002,
    InvalidPayload = 1007,
    PolicyViolated = 1008,
    TooBig = 1009,
};

struct Scan {
    enum class State { Incomplete, Frame, Error };
    State state = State::Incomplete;
    bool fin = false;
    quint8 opcode = 0;
    QByteArray payload;    // unmasked
    qsizetype length = 0;  // bytes the frame takes
    quint16 closeCode = 0; // when Error: the code to close with
};

// Reads one frame a client sent from the start of `bytes`. A client's frames must be masked, use
// no extension bits and a known opcode; control frames are whole and short; a payload over
// `maxPayload` is refused as soon as its length is known, before it arrives.
Scan scanClientFrame(QByteArrayView bytes, qsizetype maxPayload);

// A whole, unmasked frame from the server.
QByteArray serverFrame(quint8 opcode, QByteArrayView payload);

// A close frame's payload: the code, then the reason in UTF-8.
QByteArray closePayload(quint16 code, QByteArrayView reason);

} // namespace tarvelo::web::frame
