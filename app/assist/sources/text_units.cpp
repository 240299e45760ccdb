#include "assist/sources/text_units.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace tarnix::assist {

namespace {

qsizetype icuGraphemeCount(QStringView text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> chars(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return text.size();
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    chars->setText(alias);
    qsizetype count = 0;
    while (chars->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

// Below U+0300 no character joins the one before or after it (no combining
// mark, joiner, prepended mark, Hangul jamo or regional indicator lies
// there), so between two such units there is always a break, except inside
// CR LF.
constexpr char16_t kFirstJoining = 0x300;

}  // namespace

// Text edited by hand is counted on every keystroke: runs of units that
// cannot join are counted here, and only the stretches around the others
// go to ICU, which starts and ends on such a break.
qsizetype graphemeCount(QStringView text) {
    const qsizetype n = text.size();
    const auto plain = [&](qsizetype i) { return text[i].unicode() < kFirstJoining; };
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < n) {
        if (plain(i) && (i + 1 == n || plain(i + 1))) {
            i += text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n' ? 2 : 1;
            ++count;
            continue;
        }
        // Up to the next break between two units that cannot join.
        qsizetype end = i + 1;
        while (end < n &&
               !(plain(end - 1) && plain(end) && !(text[end - 1] == u'\r' && text[end] == u'\n')))
            ++end;
        count += icuGraphemeCount(text.sliced(i, end - i));
        i = end;
    }
    return count;
}

}  // namespace tarnix::assist
