#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace tarvelo::fuzz {

// The fuzzer's bytes as text, two ways: read as UTF-8 (what a database driver usually gives),
// and taken as raw UTF-16 code units (which reaches lone surrogates and every code unit).
inline QString asUtf8(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QString asUtf16(const std::uint8_t* data, std::size_t size) {
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return text;
}

// Stops the run with a finding: the fuzzer keeps the input that led here.
[[noreturn]] inline void finding(const char*) {
    __builtin_trap();
}

} // namespace tarvelo::fuzz
