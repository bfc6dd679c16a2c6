#pragma once

#include <QByteArray>

namespace tarvelo::web {

// The QR code of a text (an address) as an SVG picture: black modules on white, with the quiet
// zone of four modules around them, scaled by whoever shows it. Empty when the text cannot be
// encoded.
QByteArray qrSvg(const QByteArray& text);

} // namespace tarvelo::web
