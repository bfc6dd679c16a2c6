/*
 * Makes the gzip form of an answer in a single pass, and decides from an Accept-Encoding value
 * whether a client can be sent it. The two functions share no state. An empty result from the
 * first means that zlib failed, since even empty input yields a gzip header and trailer.
 */
#include "web/compressed.h"

#include <QList>

#include <optional>
#include <zlib.h>

namespace tarvelo::web {

QByteArray gzipOf(const QByteArray& bytes) {
    z_stream stream{};
    // 15 bits of window, plus 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Room for the worst case, so that one deflate call with Z_FINISH can reach the end of the
    // stream.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    // Checked only after deflateEnd, so that a failure frees zlib's state too.
    if (result != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

bool acceptsGzip(const QByteArray& acceptEncoding) {
    // A coding named for itself outweighs `*`: "gzip;q=0, *" refuses gzip.
    std::optional<bool> gzip;
    bool any = false;
    for (const QByteArray& item : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray coding = parts.first().trimmed().toLower();
        if (coding != "gzip" && coding != "x-gzip" && coding != "*")
            continue;
        // Without a q the weight is full; "gzip;q=x" does not parse and counts as 0, a refusal.
        double weight = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed().toLower();
            if (parameter.startsWith("q=")) {
                bool ok = false;
                weight = parameter.mid(2).toDouble(&ok);
                if (!ok)
                    weight = 0;
            }
        }
        if (coding == "*")
            any = weight > 0;
        else
            gzip = gzip.value_or(false) || weight > 0;
    }
    // `*` decides only when neither gzip name appears: "*;q=0.1" gives true, "br" false.
    return gzip.value_or(any);
}

} // namespace tarvelo::web
