/*
 * Encodes a text with libqrencode and draws the dark modules as a single SVG path over a white
 * square.
 */
#include "web/qrcode.h"

#include <qrencode.h>

#include <memory>

namespace tarvelo::web {

QByteArray qrSvg(const QByteArray& text) {
    constexpr int kQuietZone = 4;
    // Version 0 lets the library pick a symbol size that fits, and the text ends at its first zero
    // byte.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return {};
    const int width = code->width;
    const int size = width + 2 * kQuietZone;
    QByteArray path;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!(code->data[y * width + x] & 1))
                continue;
            // A run of dark modules in one row is one rectangle.
            int run = 1;
            while (x + run < width && (code->data[y * width + x + run] & 1))
                ++run;
            // Seven dark modules from x 0 in row 0 give "M4 4h7v1h-7z": right, down, back and
            // closed.
            path += 'M' + QByteArray::number(x + kQuietZone) + ' ' +
                    QByteArray::number(y + kQuietZone) + 'h' + QByteArray::number(run) + "v1h-" +
                    QByteArray::number(run) + 'z';
            // The loop's own step adds the last one.
            x += run - 1;
        }
    }
    const QByteArray box = QByteArray::number(size);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + box + ' ' + box +
           "\" shape-rendering=\"crispEdges\"><rect width=\"" + box + "\" height=\"" + box +
           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>\n";
}

} // namespace tarvelo::web
