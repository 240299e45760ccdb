// The document loader's text decoding on arbitrary bytes (byte-order marks,
// cut and bad UTF-8, text of any code page): it must never crash, never give
// more UTF-16 units than there are bytes, refuse only UTF-16 it cannot read,
// and give back exactly the text of well-formed UTF-8, a read cut at a limit
// giving a prefix of it.
#include <cstddef>
#include <cstdint>

#include "assist/reading/text_decoding.h"
#include "fuzz_check.h"

using tarnix::assist::TextDecoding;
using tarnix::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says whether the read was cut at its limit.
    const bool truncated = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const std::optional<QString> text = TextDecoding::decode(bytes, truncated);
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    require(text.has_value() || utf16);
    if (text) require(text->size() <= bytes.size());
    if (const std::optional<QString> windows = TextDecoding::strict("windows-1252", bytes))
        require(windows->size() == bytes.size());

    // Well-formed UTF-8 without a byte-order mark reads back as itself, and
    // any cut of it as a prefix of it.
    const QString written = QString::fromUtf8(bytes);
    const QByteArray utf8 = written.toUtf8();
    if (utf8.startsWith("\xEF\xBB\xBF") || utf8.startsWith("\xFF\xFE") ||
        utf8.startsWith("\xFE\xFF"))
        return 0;
    require(TextDecoding::decode(utf8, false) == written);
    const qsizetype cut = utf8.isEmpty() ? 0 : qsizetype(data[0] >> 1) % utf8.size();
    const std::optional<QString> head = TextDecoding::decode(utf8.left(cut), true);
    require(head && written.startsWith(*head));
    return 0;
}
