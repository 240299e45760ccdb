/*
 * Turns bytes into text, with a strict converter chosen by name and a decoder that finds the
 * encoding itself. A byte order mark selects UTF-16; otherwise UTF-8 is tried, a few bad sequences
 * are tolerated, and beyond that the data is read as windows-1252 and last as Latin-1. Without a
 * UTF-16 mark some text therefore always comes back, while malformed UTF-16 gives none.
 */
#include "assist/reading/text_decoding.h"

#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

namespace tarnix::assist {

std::optional<QString> TextDecoding::strict(const char* name, const QByteArray& data) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name, &status),
                                                                 &ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    // By default ICU puts substitute characters in place of bad bytes; with this callback the
    // conversion stops with an error, which is what makes the result strict.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Every byte gives at most one UTF-16 unit in these converters (two
    // bytes of UTF-16 one unit); a surplus is room to spare.
    QString out(data.size() + 1, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()),
                                         static_cast<int32_t>(out.size()), data.constData(),
                                         static_cast<int32_t>(data.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.truncate(length);
    return out;
}

// Looks back at most three bytes for a lead byte whose sequence is cut short. E2 82, the start of
// a three-byte character, is removed; C3 A9 is complete and stays.
QByteArray TextDecoding::trimIncompleteUTF8(const QByteArray& data) {
    const auto byte = [&](qsizetype fromEnd) {
        return static_cast<unsigned char>(data[data.size() - fromEnd]);
    };
    if (data.isEmpty()) return data;
    const unsigned char b1 = byte(1);
    if (b1 >= 0xC0) return data.chopped(1);
    if (b1 < 0x80 || data.size() == 1) return data;
    const unsigned char b2 = byte(2);
    if (b2 >= 0xE0) return data.chopped(2);
    if (b2 >= 0xC0 || b2 < 0x80 || data.size() == 2) return data;
    if (data.size() >= 3 && byte(3) >= 0xF0) return data.chopped(3);
    return data;
}

std::optional<QString> TextDecoding::decode(const QByteArray& data, bool truncated) {
    const bool littleEndian = data.startsWith("\xFF\xFE");
    if (littleEndian || data.startsWith("\xFE\xFF")) {
        QByteArray units = data.size() % 2 ? data.chopped(1) : data;
        if (truncated && units.size() > 3) {
            const auto high = static_cast<unsigned char>(littleEndian ? units[units.size() - 1]
                                                                      : units[units.size() - 2]);
            // A unit from D800 to DBFF is the first half of a pair whose second half was cut off:
            // FF FE 3D D8 is reduced to its mark.
            if ((high & 0xFC) == 0xD8) units.chop(2);
        }
        // ICU's "UTF-16" reads the mark for the byte order and drops it.
        return strict("UTF-16", units);
    }
    const QByteArray bytes = truncated ? trimIncompleteUTF8(data) : data;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        return text;
    }
    qsizetype replaced = 0;
    qsizetype scalars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) continue;
        ++scalars;
        if (text[i] == QChar(0xFFFD)) ++replaced;
    }
    // Up to one replacement in 200 characters still passes as UTF-8: 1 in 200 is kept, 1 in 199 is
    // not.
    if (replaced * 200 <= scalars) return text;
    // The untrimmed data is used, since in a single-byte encoding no character can be cut.
    if (std::optional<QString> windows = strict("windows-1252", data)) return windows;
    return QString::fromLatin1(data);
}

}  // namespace tarnix::assist
