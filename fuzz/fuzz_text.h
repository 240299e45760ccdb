// The input bytes read as UTF-16 text: little-endian pairs, lone surrogates
// and all, as a text in memory may hold them.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace tarnix::fuzz {

inline QString utf16Text(const std::uint8_t* data, std::size_t size) {
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return text;
}

}  // namespace tarnix::fuzz
