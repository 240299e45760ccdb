// Bytes of a text file to text: UTF-16 by its byte-order mark, UTF-8
// (a cut sequence at the read limit dropped, a few bad bytes repaired), else
// Windows-1252 and, where that has no character, ISO Latin-1.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnix::assist {

class TextDecoding {
  public:
    // `truncated`: the bytes were cut at the read limit, so a character cut
    // in two at their end is dropped. Nothing when no decoding fits.
    static std::optional<QString> decode(const QByteArray& data, bool truncated);
    // Drops a UTF-8 sequence cut short at the end (looks at three bytes).
    static QByteArray trimIncompleteUTF8(const QByteArray& data);
    // The bytes in ICU's converter `name`; nothing at the first byte it has
    // no character for.
    static std::optional<QString> strict(const char* name, const QByteArray& data);
};

}  // namespace tarnix::assist
