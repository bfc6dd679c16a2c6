/*
 * Translates between raw bytes and WebSocket frames, keeping no state of its own: the caller owns
 * the buffer. The hub scans that buffer repeatedly, removing `length` bytes after each whole frame
 * and waiting for more input when a scan is Incomplete. In the other direction, closePayload
 * builds the body that serverFrame then wraps.
 */
#include "web/websocketframe.h"

#include <QtEndian>

namespace tarvelo::web::frame {

namespace {

Scan error(quint16 code) {
    Scan scan;
    scan.state = Scan::State::Error;
    scan.closeCode = code;
    return scan;
}

} // namespace

Scan scanClientFrame(QByteArrayView bytes, qsizetype maxPayload) {
    // A default Scan is Incomplete, so every early `{}` consumes nothing and the scan starts over
    // once more bytes arrive.
    if (bytes.size() < 2)
        return {};
    const auto first = quint8(bytes[0]);
    const auto second = quint8(bytes[1]);
    const bool fin = first & 0x80;
    const quint8 opcode = first & 0x0F;
    if (first & 0x70) // no extension was agreed
        return error(ProtocolError);
    if (!(second & 0x80)) // the standard asks the server to close on an unmasked client frame
        return error(ProtocolError);
    const bool control = opcode & 0x8;
    if (opcode != Continuation && opcode != Text && opcode != Binary && opcode != Close &&
        opcode != Ping && opcode != Pong)
        return error(ProtocolError);
    // Up to 125 this is the length itself; 126 and 127 say that 2 or 8 big-endian bytes follow. A
    // 200-byte payload has 126 here, then 0 and 200.
    quint64 length = second & 0x7F;
    qsizetype header = 2;
    if (length == 126) {
        if (bytes.size() < 4)
            return {};
        length = qFromBigEndian<quint16>(bytes.data() + 2);
        header = 4;
    } else if (length == 127) {
        if (bytes.size() < 10)
            return {};
        length = qFromBigEndian<quint64>(bytes.data() + 2);
        header = 10;
        if (length >> 63)
            return error(ProtocolError);
    }
    if (control && (!fin || length > 125))
        return error(ProtocolError);
    // Checked before the cast below, so the length fits a qsizetype.
    if (length > quint64(maxPayload))
        return error(TooBig);
    // The 4 is the mask key: a 5-byte payload takes 2 + 4 + 5 = 11 bytes.
    const qsizetype total = header + 4 + qsizetype(length);
    if (bytes.size() < total)
        return {};
    Scan scan;
    scan.state = Scan::State::Frame;
    scan.fin = fin;
    scan.opcode = opcode;
    scan.length = total;
    const char* mask = bytes.data() + header;
    scan.payload = bytes.sliced(header + 4, qsizetype(length)).toByteArray();
    for (qsizetype i = 0; i < scan.payload.size(); ++i)
        scan.payload[i] = char(scan.payload[i] ^ mask[i % 4]);
    return scan;
}

QByteArray serverFrame(quint8 opcode, QByteArrayView payload) {
    QByteArray frame;
    // The longest header is 2 + 8 bytes.
    frame.reserve(payload.size() + 10);
    frame.append(char(0x80 | opcode));
    if (payload.size() < 126) {
        frame.append(char(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.append(char(126));
        char length[2];
        qToBigEndian<quint16>(quint16(payload.size()), length);
        frame.append(length, 2);
    } else {
        frame.append(char(127));
        char length[8];
        qToBigEndian<quint64>(quint64(payload.size()), length);
        frame.append(length, 8);
    }
    frame.append(payload);
    return frame;
}

QByteArray closePayload(quint16 code, QByteArrayView reason) {
    char bytes[2];
    qToBigEndian<quint16>(code, bytes);
    // With the two-byte code, 123 bytes of reason reach the 125 a control frame may carry.
    return QByteArray(bytes, 2) + reason.first(qMin<qsizetype>(reason.size(), 123)).toByteArray();
}

} // namespace tarvelo::web::frame
