// The single-byte encoding of the query log.
#include "diag/querylog.h"
#include "fuzztext.h"

using namespace tarvelo;

namespace {

void check(const QString& text) {
    const QByteArray bytes = toWindows1252(text);
    // One byte per character: a surrogate pair is one character, a lone surrogate one too.
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++characters;
    }
    if (bytes.size() != characters)
        fuzz::finding("not one byte per character");
    for (qsizetype i = 0, j = 0; i < bytes.size(); ++i, ++j) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // The five bytes that Windows-1252 leaves undefined are never written.
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
            fuzz::finding("a byte with no character in the code page");
        const char16_t c = text.at(j).unicode();
        if (c < 0x80 && byte != c)
            fuzz::finding("ASCII changed");
        if (text.at(j).isHighSurrogate() && j + 1 < text.size() && text.at(j + 1).isLowSurrogate())
            ++j;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(fuzz::asUtf8(data, size));
    check(fuzz::asUtf16(data, size));
    return 0;
}
