// The profile reader on the bytes of any file.
#include "data/profile.h"
#include "fuzztext.h"

using namespace tarvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Reads the bytes directly, with the section and key that the program itself looks up.
    const QString value = profile::readStringFrom(bytes, profile::kSection, profile::kKey);
    if (value.size() > profile::kMaxValueLength)
        fuzz::finding("a value longer than the profile reader keeps");
    // A value ends with its line; either character here means the reader ran on into the next.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        fuzz::finding("a value that runs over a line end");
    return 0;
}
