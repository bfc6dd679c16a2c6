// The request guard's head reader and the live pages' frame reader on any bytes a client may send.
#include "fuzztext.h"
#include "web/requesthead.h"
#include "web/websocketframe.h"

using namespace tarvelo;
using namespace tarvelo::web;

namespace {

void checkHead(const QByteArray& bytes, bool first) {
    const HeadRules rules;
    const RequestScan scan = scanRequest(bytes, rules, first);
    // Checked for every outcome; the checks further down apply only to a whole head.
    if (scan.skipped < 0 || scan.skipped > bytes.size())
        fuzz::finding("blank bytes skipped beyond the input");
    if (scan.state != RequestScan::State::Whole)
        return;
    // The length counts from after the skipped bytes: 2 skipped and a length of 40 end at 42. The
    // header limit applies to the 40 alone.
    const qsizetype end = scan.skipped + scan.length;
    if (end > bytes.size() || scan.length > rules.maxHeaderBytes)
        fuzz::finding("a whole head beyond the input or the limit");
    const QByteArray head = bytes.left(end);
    // The second ending also covers "\r\n\r\n".
    if (!head.endsWith("\n\n") && !head.endsWith("\n\r\n"))
        fuzz::finding("a whole head that does not end with a blank line");
    if (!scan.head.target.startsWith('/') || scan.head.target.size() > rules.maxTargetBytes)
        fuzz::finding("a target that should have been refused");
    // An upgrade is accepted only on the first request of a connection and with a valid key.
    if (scan.head.webSocket && (!first || !isWebSocketKey(scan.head.webSocketKey)))
        fuzz::finding("a WebSocket that should have been refused");
    // What follows a head never changes what was decided about it: the guard and the HTTP server
    // must agree on a request whatever comes after it.
    const RequestScan alone = scanRequest(head, rules, first);
    if (alone.state != scan.state || alone.length != scan.length ||
        alone.head.closeAfter != scan.head.closeAfter ||
        alone.head.webSocket != scan.head.webSocket)
        fuzz::finding("a head read differently without what follows it");
}

void checkFrame(const QByteArray& bytes) {
    // A small limit, so that short inputs can reach it.
    constexpr qsizetype maxPayload = 1024;
    const frame::Scan scan = frame::scanClientFrame(bytes, maxPayload);
    if (scan.state != frame::Scan::State::Frame)
        return;
    if (scan.length > bytes.size() || scan.payload.size() > maxPayload)
        fuzz::finding("a frame beyond the input or the limit");
    // Opcodes with bit 0x8 are control frames (0x8 close, 0x9 ping, 0xA pong), which WebSocket
    // forbids to fragment or to carry more than 125 bytes.
    if ((scan.opcode & 0x8) && (!scan.fin || scan.payload.size() > 125))
        fuzz::finding("a control frame that should have been refused");
    const frame::Scan exact = frame::scanClientFrame(bytes.left(scan.length), maxPayload);
    if (exact.state != frame::Scan::State::Frame || exact.payload != scan.payload)
        fuzz::finding("a frame read differently without what follows it");
    // The length must be exact: if 7 bytes make a frame, the first 6 must not.
    if (frame::scanClientFrame(bytes.left(scan.length - 1), maxPayload).state ==
        frame::Scan::State::Frame)
        fuzz::finding("a frame whole a byte early");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Both positions are tried, because the rules for a WebSocket depend on whether the request is
    // the first.
    checkHead(bytes, true);
    checkHead(bytes, false);
    checkFrame(bytes);
    return 0;
}
