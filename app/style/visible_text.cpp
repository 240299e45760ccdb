#include "style/visible_text.h"

namespace tarnix::panel {
namespace {

// What stands for `c` in the visible text; empty when `c` stays itself.
QString standIn(char16_t c) {
    if (c < 0x20) return QString(QChar(char16_t(0x2400 + c)));  // ␀ … ␟
    if (c == 0x7F) return QString(QChar(char16_t(0x2421)));     // ␡
    const bool c1 = c >= 0x80 && c <= 0x9F;
    const bool direction = c == 0x061C || c == 0x200E || c == 0x200F ||
                           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    const bool breaks = c == 0x2028 || c == 0x2029;  // line and paragraph separators
    if (!c1 && !direction && !breaks) return {};
    // Padded to four digits: 0x85 gives "85", then "0085", shown as <U+0085>.
    return QStringLiteral("<U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0') +
           u'>';
}

bool plain(const QString& text) {
    for (const QChar c : text)
        if (!standIn(c.unicode()).isEmpty()) return false;
    return true;
}

}  // namespace

QString visibleText(const QString& text) {
    if (plain(text)) return text;
    return visibleTextWithPositions(text).text;
}

VisibleText visibleTextWithPositions(const QString& text) {
    VisibleText out;
    out.at.reserve(std::size_t(text.size()) + 1);
    out.text.reserve(text.size());
    for (const QChar c : text) {
        out.at.push_back(out.text.size());
        const QString stand = standIn(c.unicode());
        if (stand.isEmpty())
            out.text += c;
        else
            out.text += stand;
    }
    // The end position, so a range that reaches the end of the text can be carried over too.
    out.at.push_back(out.text.size());
    return out;
}

}  // namespace tarnix::panel
