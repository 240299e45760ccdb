/*
 * Reads the search field's text into a LauncherMode and picks the hint text for each kind. parse
 * trims the text once, then tries a leading "=", a leading ">" and last a keyword as the first
 * word. Text that passes none of these gives a default LauncherMode: kind files, with query and
 * prefix left empty, so a file search has to take its words from the original text.
 */
#include "launcher/launcher_mode.h"

namespace tarnix::launcher {

namespace {

// Space, tab and the other Unicode space separators; line breaks are not
// white space here.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

LauncherMode make(LauncherMode::Case kind, QString query, QString prefix = {}) {
    LauncherMode m;
    m.kind = kind;
    m.query = std::move(query);
    m.prefix = std::move(prefix);
    return m;
}

}  // namespace

QString trimBlank(const QString& s) {
    // end is one past the last kept character. Text of blanks alone leaves begin == end, and mid
    // with length 0 gives an empty string.
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

LauncherMode::Split LauncherMode::splitFirstWord(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))
            return {text.left(i), trimBlank(text.mid(i))};
    }
    return {text, QString()};
}

LauncherMode LauncherMode::parse(const QString& text, const QSet<QString>& pluginPrefixes) {
    const QString t = trimBlank(text);
    if (t.isEmpty()) return {};
    if (t.startsWith(QLatin1Char('='))) return make(Case::calculator, trimBlank(t.mid(1)));
    if (t.startsWith(QLatin1Char('>'))) {
        // Nothing is trimmed after the ">", so "> gh" has an empty first word and stays a file
        // search.
        const Split split = splitFirstWord(t.mid(1));
        const QString word = split.word.toLower();
        // word is in lower case here, so only prefixes stored in lower case can match: ">GH" finds
        // "gh".
        if (!word.isEmpty() && pluginPrefixes.contains(word))
            return make(Case::plugin, split.rest, word);
        return {};
    }
    const Split split = splitFirstWord(t);
    const QString word = split.word.toLower();
    if (word == QLatin1String("clip")) return make(Case::clipboard, split.rest);
    if (word == QLatin1String("snip")) return make(Case::snippets, split.rest);
    if (word == QLatin1String("calc")) return make(Case::calculator, split.rest);
    if (word == QLatin1String("win")) return make(Case::windows, split.rest);
    if (word == QLatin1String("photos")) return make(Case::photos, split.rest);
    return {};
}

QString LauncherMode::placeholder() const {
    switch (kind) {
        case Case::clipboard:
            return QStringLiteral("Clipboard history");
        case Case::snippets:
            return QStringLiteral("Snippets");
        case Case::calculator:
            return QStringLiteral("Calculator — Return copies the result");
        case Case::windows:
            return QStringLiteral("Switch window");
        case Case::plugin:
            return QStringLiteral("Plugin: ") + prefix;
        case Case::photos:
            // What this computer can check: dates, text, screenshots,
            // documents and people.
            return QStringLiteral(
                "Photos — screenshots yesterday, receipts last month, \u201Ctotal 42.50\u201D, "
                "people in 2024");
        // Shares the return below; without a default label, a compiler that checks enum switches
        // can report a Case added later.
        case Case::files:
            break;
    }
    return QStringLiteral("Search files");
}

}  // namespace tarnix::launcher
