// The request guard's reading of request heads and the live pages' reading of WebSocket frames,
// apart from sockets: every decision about a client's bytes, case by case.
#include "web/requesthead.h"
#include "web/websocketframe.h"

#include <QTest>

using namespace tarvelo::web;

namespace {

// A client's frame: its first byte, the payload masked with a fixed key, the length in the form
// asked for (7, 16 or 64 bits) and, to check refusals that come before the payload, optionally
// without the payload.
QByteArray clientFrame(quint8 first, const QByteArray& payload, bool masked = true,
                       int lengthBits = 0, bool withPayload = true, quint64 statedLength = 0) {
    // A stated length of 0 means "use the payload's size". Any other value is written as it
    // stands, whatever the payload, so a row can announce 2000 bytes and send none.
    const quint64 length = statedLength ? statedLength : quint64(payload.size());
    // Without a form asked for, the shortest that fits is taken: 4 bytes give 7 bits, 300 give 16,
    // 65536 give 64. Asking for a longer one lets a row reach a header form without building a
    // payload of that size.
    if (lengthBits == 0)
        lengthBits = length < 126 ? 7 : length <= 0xFFFF ? 16 : 64;
    QByteArray frame(1, char(first));
    const char maskBit = masked ? char(0x80) : char(0);
    // In this form the length shares its byte with the mask bit: 4 masked bytes give 0x80 | 4 =
    // 0x84. A length above 125 would turn into a marker or spill into that bit, so such lengths
    // need one of the other two forms.
    if (lengthBits == 7) {
        frame.append(char(maskBit | char(length)));
    } else if (lengthBits == 16) {
        frame.append(char(maskBit | 126));
        // The high byte goes first: 300 is 0x012C and travels as 01 2C.
        frame.append(char(length >> 8)).append(char(length & 0xFF));
    } else {
        frame.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((length >> shift) & 0xFF));
    }
    // The size is given because the key is raw bytes, not text: exactly four must follow the
    // length, or the payload would start at the wrong place.
    const QByteArray key("\x11\x22\x33\x44", 4);
    if (masked)
        frame.append(key);
    if (withPayload) {
        // Masking is an XOR with the key repeated every four bytes, so the reader undoes it with
        // the same operation: 'h' is 0x68, travels as 0x68 ^ 0x11 = 0x79 and comes back as 0x68.
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(masked ? char(payload[i] ^ key[i % 4]) : payload[i]);
    }
    return frame;
}

const QByteArray kKey = QByteArrayLiteral("dGhlIHNhbXBsZSBub25jZQ==");

// The defaults make a handshake that passes. Each refused row changes one argument, or two for
// another key at /ws spelt out, so that the refusal can come only from the part the row names.
QByteArray handshake(const QByteArray& path = "/ws", const QByteArray& key = kKey,
                     const QByteArray& version = "13", const QByteArray& connection = "Upgrade",
                     const QByteArray& http = "HTTP/1.1") {
    return "GET " + path + " " + http +
           "\r\nHost: x\r\nUpgrade: websocket\r\nConnection: " + connection +
           "\r\nSec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: " + version + "\r\n\r\n";
}

} // namespace

// Three pure functions are tried through tables of rows: scanRequest on heads, scanClientFrame on
// frames from a client, and serverFrame on frames to one. Each row hands over the bytes in one
// piece, so a row for bytes still to come is simply a shorter array.
class TestRequestHead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // status: 0 a whole head that passes, -1 not whole yet, else the refusal's status.
    // consumed: for a whole head, the bytes it takes (blank lines before it included); for a head
    // not whole yet, the blank bytes that may be dropped.
    void aHeadIsWholeRefusedOrAwaited_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Whether this is the connection's first request, passed straight to scanRequest. It
        // matters to the WebSocket handshake, which is refused on a connection already used.
        QTest::addColumn<bool>("first");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("consumed");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<bool>("webSocket");
        QTest::addColumn<QByteArray>("forwardedFor");

        const QByteArray get = "GET /api/estado HTTP/1.1\r\nHost: x\r\n\r\n";
        // 37 bytes: 26 for the request line with its CRLF, 9 for the Host line and 2 for the blank
        // line. The rows below count from it.
        const int n = int(get.size());
        // A head alone: it takes all its bytes.
        const auto alone = [](const char* name, const QByteArray& bytes, bool closeAfter,
                              const QByteArray& forwardedFor) {
            QTest::newRow(name) << bytes << true << 0 << int(bytes.size()) << closeAfter << false
                                << forwardedFor;
        };
        QTest::newRow("plain GET") << get << true << 0 << n << false << false << QByteArray();
        // The bytes go on after the first head, but still only 37 may be taken. Counting more
        // would swallow the start of the next request.
        QTest::newRow("the next pipelined request is not this one's")
            << get + "GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n"
            << true << 0 << n << false << false << QByteArray();
        // The four blank bytes are reported as skipped and the head as 37 long, so the caller
        // drops 41 in all.
        QTest::newRow("blank lines before it are skipped")
            << "\r\n\r\n" + get << true << 0 << n + 4 << false << false << QByteArray();
        alone("bare LF line ends, as Qt's server reads them", "GET / HTTP/1.1\nHost: x\n\n", false,
              {});
        QTest::newRow("cut inside the request line")
            << QByteArray("GET /api/es") << true << -1 << 0 << false << false << QByteArray();
        // One byte is missing, the last LF. Nothing may be dropped, since a request has begun and
        // its bytes will be needed again when the LF comes.
        QTest::newRow("cut between CR and LF of the blank line")
            << get.chopped(1) << true << -1 << 0 << false << false << QByteArray();
        QTest::newRow("blank lines only: droppable, no request begun")
            << QByteArray("\r\n\r\n\n") << true << -1 << 5 << false << false << QByteArray();
        alone("HTTP/1.0 closes, Host or not", "GET / HTTP/1.0\r\n\r\n", true, {});
        // The header is a list read without regard to case: "Close" counts although "keep-alive"
        // stands before it.
        alone("Connection: close closes",
              "GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, Close\r\n\r\n", true, {});
        alone("X-Forwarded-For: the last address, the proxy's own view",
              "GET / HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100.1, 203.0.113.9\r\n\r\n",
              false, "203.0.113.9");
        alone("Content-Length 0 is no body",
              "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", false, {});

        // The columns after the status are fillers: the test returns once it has checked the
        // refusal, so they are not compared.
        const auto refused = [](const char* name, const QByteArray& bytes, int status) {
            QTest::newRow(name) << bytes << true << status << 0 << false << false << QByteArray();
        };
        refused("HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400);
        refused("two Hosts", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400);
        refused("not HTTP", "hello there\r\n\r\n", 400);
        refused("two spaces", "GET  / HTTP/1.1\r\nHost: x\r\n\r\n", 400);
        refused("absolute target", "GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n", 400);
        refused("HTTP/2.0", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505);
        // This request has a body too, yet the answer is 405 and not 413: the method is judged
        // before the body.
        refused("POST", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405);
        refused("HEAD", "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n", 405);
        // A method the guard does not know gives 501, while POST and HEAD, known but not served,
        // give 405.
        refused("unknown method", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 501);
        refused("a body", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 413);
        refused("chunked", "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 413);
        refused("folded header", "GET / HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n  2\r\n\r\n", 400);
        refused("blank in a header's name", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400);
        refused("header without a colon", "GET / HTTP/1.1\r\nHost: x\r\nnonsense\r\n\r\n", 400);
        refused("path over the limit, head whole",
                "GET /" + QByteArray(2048, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414);
        // There is no line end here. The refusal has to come from the length alone, or a client
        // could make the server keep an ever longer line while it waits.
        refused("endless request line, before its end", "GET /" + QByteArray(3000, 'a'), 414);
        refused("endless headers, before their end",
                "GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'x'), 431);
        refused("headers over the limit, head whole",
                "GET / HTTP/1.1\r\nHost: x\r\nX: " + QByteArray(8200, 'x') + "\r\n\r\n", 431);

        QTest::newRow("WebSocket handshake")
            << handshake() << true << 0 << int(handshake().size()) << false << true << QByteArray();
        refused("WebSocket elsewhere", handshake("/api/estado"), 404);
        // These are the very bytes of the row above; only `first` differs, and that turns the
        // upgrade into a 400.
        QTest::newRow("WebSocket on a used connection")
            << handshake() << false << 400 << 0 << false << false << QByteArray();
        refused("WebSocket key not base64 of 16 bytes", handshake("/ws", "abc"), 400);
        // The last letter is R where the good key has Q. Two letters before "==" carry 12 bits of
        // which 8 are used, and R sets one of the 4 left over. A lenient decoder would yield the
        // same 16 bytes, so the check has to look at the text as well.
        refused("WebSocket key with stray bits", handshake("/ws", "dGhlIHNhbXBsZSBub25jZR=="), 400);
        refused("WebSocket key missing",
                "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n",
                400);
        refused("WebSocket version 8", handshake("/ws", kKey, "8"), 426);
        refused("WebSocket without Connection: Upgrade", handshake("/ws", kKey, "13", "close"),
                400);
        refused("WebSocket over HTTP/1.0", handshake("/ws", kKey, "13", "Upgrade", "HTTP/1.0"),
                400);
    }
    void aHeadIsWholeRefusedOrAwaited() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, first);
        QFETCH(int, status);
        QFETCH(int, consumed);
        QFETCH(bool, closeAfter);
        QFETCH(bool, webSocket);
        QFETCH(QByteArray, forwardedFor);
        // The limits are the defaults of HeadRules, so the sizes in the rows above (2049, 3000,
        // 8200 and 9000 characters) hold only while those defaults stay below them.
        const RequestScan scan = scanRequest(bytes, HeadRules{}, first);
        if (status > 0) {
            QCOMPARE(scan.state, RequestScan::State::Refused);
            QCOMPARE(scan.refusal.status, status);
            QVERIFY(!scan.refusal.reason.isEmpty());
            // A client refused for its version has to be told which one is spoken. The text ends
            // in CRLF, as a whole header line does.
            if (status == 426)
                QCOMPARE(scan.refusal.extraHeaders, QByteArray("Sec-WebSocket-Version: 13\r\n"));
            return;
        }
        if (status < 0) {
            QCOMPARE(scan.state, RequestScan::State::Incomplete);
            QCOMPARE(scan.skipped, consumed);
            return;
        }
        QCOMPARE(scan.state, RequestScan::State::Whole);
        // The two are compared as a sum, since the sum is what the caller has to remove from its
        // buffer before it scans for the next request.
        QCOMPARE(scan.skipped + scan.length, consumed);
        QCOMPARE(scan.head.closeAfter, closeAfter);
        QCOMPARE(scan.head.webSocket, webSocket);
        QCOMPARE(scan.head.forwardedFor, forwardedFor);
        if (webSocket)
            QCOMPARE(scan.head.webSocketKey, kKey);
    }

    // The example of the WebSocket standard: the guard's key check and the answer agree with it.
    void theHandshakeAnswersAsTheStandardsExample() {
        QVERIFY(isWebSocketKey(kKey));
        // The answer is made from the key's text as sent, not from the 16 bytes it decodes to;
        // hashing the decoded bytes would give another value and browsers would drop the
        // connection.
        QCOMPARE(webSocketAccept(kKey), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    }

    void aClientFrameIsReadRefusedOrAwaited_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("closeCode"); // 0: a frame, -1: not whole yet
        QTest::addColumn<int>("opcode");
        QTest::addColumn<bool>("fin");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("length");

        // Ten bytes: the first byte, the length, four of mask key and four of payload. 0x81 is the
        // final bit with opcode 1, text.
        const QByteArray hola = clientFrame(0x81, "hola");
        QTest::newRow("masked text") << hola << 0 << 1 << true << QByteArray("hola") << 10;
        QTest::newRow("only the first of two frames")
            << hola + clientFrame(0x89, "") << 0 << 1 << true << QByteArray("hola") << 10;
        const QByteArray long300(300, 'z');
        // 300 no longer fits in 7 bits, so two more length bytes come in: 2 + 2 + 4 + 300 = 308.
        QTest::newRow("16-bit length")
            << clientFrame(0x82, long300) << 0 << 2 << true << long300 << 308;
        QTest::newRow("first fragment")
            << clientFrame(0x01, "ho") << 0 << 1 << false << QByteArray("ho") << 8;
        QTest::newRow("continuation")
            << clientFrame(0x80, "la") << 0 << 0 << true << QByteArray("la") << 8;
        QTest::newRow("ping") << clientFrame(0x89, "p") << 0 << 9 << true << QByteArray("p") << 7;
        QTest::newRow("one byte") << hola.left(1) << -1 << 0 << false << QByteArray() << 0;
        // The first byte, the length and one byte of the key: the length is known already, but
        // nothing can be unmasked yet.
        QTest::newRow("head without the mask key")
            << hola.left(3) << -1 << 0 << false << QByteArray() << 0;
        QTest::newRow("payload cut short")
            << hola.chopped(1) << -1 << 0 << false << QByteArray() << 0;

        const auto refused = [](const char* name, const QByteArray& bytes, int code) {
            QTest::newRow(name) << bytes << code << 0 << false << QByteArray() << 0;
        };
        refused("unmasked", clientFrame(0x81, "hola", false), 1002);
        // 0xC1 is 0x81 with bit 0x40 added. That bit belongs to extensions, which both sides must
        // have agreed on first.
        refused("an extension bit", clientFrame(0xC1, "hola"), 1002);
        refused("unknown opcode", clientFrame(0x83, "x"), 1002);
        refused("ping in fragments", clientFrame(0x09, "p"), 1002);
        // 126 bytes is the first size that needs the 16-bit form, which control frames may not
        // use.
        refused("ping over 125 bytes", clientFrame(0x89, QByteArray(126, 'p')), 1002);
        // Only the 8 header bytes are given. The refusal must come from the stated 2000 against
        // the test's bound of 1024, before memory is spent on the payload.
        refused("too big, known before the payload arrives",
                clientFrame(0x82, {}, true, 16, false, 2000), 1009);
        // This length is far over the bound too, but the protocol error comes first: 1002 and not
        // 1009. Read as a signed number it would be negative and could slip under a size check.
        refused("64-bit length with its top bit set",
                clientFrame(0x82, {}, true, 64, false, quint64(1) << 63), 1002);
    }
    void aClientFrameIsReadRefusedOrAwaited() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, closeCode);
        QFETCH(int, opcode);
        QFETCH(bool, fin);
        QFETCH(QByteArray, payload);
        QFETCH(int, length);
        // The bound of 1024 is chosen to lie between the rows: the 300-byte payload passes and the
        // stated 2000 does not.
        const frame::Scan scan = frame::scanClientFrame(bytes, 1024);
        if (closeCode > 0) {
            QCOMPARE(scan.state, frame::Scan::State::Error);
            QCOMPARE(int(scan.closeCode), closeCode);
        } else if (closeCode < 0) {
            QCOMPARE(scan.state, frame::Scan::State::Incomplete);
        } else {
            QCOMPARE(scan.state, frame::Scan::State::Frame);
            QCOMPARE(int(scan.opcode), opcode);
            QCOMPARE(scan.fin, fin);
            QCOMPARE(scan.payload, payload);
            QCOMPARE(scan.length, qsizetype(length));
        }
    }

    // The length's three forms, at their edges.
    void aServerFrameStatesItsLength_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("headerBytes");
        QTest::addColumn<int>("secondByte");
        QTest::newRow("empty") << 0 << 2 << 0;
        QTest::newRow("125") << 125 << 2 << 125;
        // 125 is the last length the second byte can hold itself. The values 126 and 127 are
        // markers for the longer forms, so a payload of 126 bytes already needs two extra bytes.
        QTest::newRow("126") << 126 << 4 << 126;
        QTest::newRow("65535") << 65535 << 4 << 126;
        QTest::newRow("65536") << 65536 << 10 << 127;
    }
    void aServerFrameStatesItsLength() {
        QFETCH(int, size);
        QFETCH(int, headerBytes);
        QFETCH(int, secondByte);
        const QByteArray payload(size, 'x');
        const QByteArray bytes = frame::serverFrame(frame::Binary, payload);
        QCOMPARE(bytes.size(), size + headerBytes);
        QCOMPARE(quint8(bytes[0]), quint8(0x82));
        QCOMPARE(int(quint8(bytes[1])), secondByte); // never masked
        // In the short form the second byte is the length itself. In the others it is a marker,
        // and the length is rebuilt from the bytes after it, high byte first: 00 00 00 00 00 01 00
        // 00 gives 65536.
        quint64 stated = secondByte;
        if (headerBytes > 2) {
            stated = 0;
            for (int i = 2; i < headerBytes; ++i)
                stated = (stated << 8) | quint8(bytes[i]);
        }
        QCOMPARE(stated, quint64(size));
        QCOMPARE(bytes.mid(headerBytes), payload);
    }
};

QTEST_GUILESS_MAIN(TestRequestHead)
#include "tst_requesthead.moc"
