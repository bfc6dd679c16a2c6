#pragma once

#include <QByteArray>

// Answers compressed once, when they are made, and served compressed to the clients that accept
// it: never compressed per request.
namespace tarvelo::web {

// The gzip form of the bytes (a gzip member, RFC 1952), as `gunzip` reads it.
QByteArray gzipOf(const QByteArray& bytes);

// Whether an Accept-Encoding header's value accepts gzip: `gzip`, `x-gzip` or `*` named with a
// weight above 0.
bool acceptsGzip(const QByteArray& acceptEncoding);

} // namespace tarvelo::web
