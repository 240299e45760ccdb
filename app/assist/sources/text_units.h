// Character classes the assistant's text code shares, on UTF-16 units.
#pragma once

#include <unicode/uchar.h>
#include <QStringView>

namespace tarnix::assist {

// Spaces and tabs, not line breaks: the space separators and the tab.
inline bool isHorizontalSpace(char16_t c) {
    if (c < 0x80) return c == u' ' || c == u'\t';
    return u_charType(c) == U_SPACE_SEPARATOR;
}

// The line terminators: LF, CR (and so CR LF), NEL, LINE and PARAGRAPH SEPARATOR.
inline bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Whitespace or a line break, as trimming at both ends of a text takes it.
inline bool isSpaceOrLineBreak(char16_t c) {
    if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
    return u_isUWhiteSpace(c);
}

// The text without whitespace and line breaks at either end.
inline QStringView trimmedSpaces(QStringView text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isSpaceOrLineBreak(text[from].unicode())) ++from;
    while (to > from && isSpaceOrLineBreak(text[to - 1].unicode())) --to;
    return text.sliced(from, to - from);
}

// User-perceived characters (extended grapheme clusters); the unit count
// when ICU cannot tell.
qsizetype graphemeCount(QStringView text);

}  // namespace tarnix::assist
