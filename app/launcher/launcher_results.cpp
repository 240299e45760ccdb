/*
 * Turns a parsed launcher mode and its query into the rows to show. rows picks one builder by the
 * mode's kind and hands it the query and the one source it needs; the builders keep no state
 * between calls. The clipboard, snippet, window and plugin builders accept a null source and treat
 * it like one that found nothing. Where there is nothing to act on, infoRow makes the single
 * explaining row, while a photo question and files mode give an empty list.
 */
#include "launcher/launcher_results.h"

#include <QString>
#include <QTextBoundaryFinder>

#include "launcher/calculator/calculator.h"

namespace tarnix::launcher {

namespace {

using A = LauncherAction;

// Leaves accessory at its default. The strings come in by value, so callers can pass literals or
// move a built title in.
LauncherRow infoRow(std::string id, std::string title, std::string subtitle, std::string symbol) {
    LauncherRow r;
    r.id = std::move(id);
    r.title = std::move(title);
    r.subtitle = std::move(subtitle);
    r.symbol = std::move(symbol);
    r.action = A::None{};
    return r;
}

// The first `limit` characters (as a reader counts them: grapheme clusters)
// followed by "…", or the whole text when it is not longer.
std::string clipped(const QString& text, int limit) {
    if (text.size() <= limit)
        return text.toStdString();  // fewer code units than the limit: fewer characters
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Set when the limit-th boundary is reached and used only if one more follows, so text of
    // exactly limit characters stays whole. limit must be at least 1: with 0 the first boundary
    // would already be past it while cut is still -1. The "…" comes on top of the limit.
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit) cut = finder.position();
        if (count > limit) return (text.left(cut) + QStringLiteral("…")).toStdString();
    }
    return text.toStdString();
}

// The size is passed along because a string_view need not end in a null byte.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Spaces and tabs trimmed at both ends (not the other space separators).
QString trimSpacesTabs(const QString& s) {
    // Line breaks are kept too, so a caller that wants them gone at the ends has to turn them into
    // spaces first.
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

}  // namespace

std::string LauncherResults::relativeTime(Clock::time_point date, Clock::time_point now) {
    // The cast drops fractions, so 59,999 ms counts as 59 s and is still "just now". A date later
    // than now gives a negative number, which the first test below catches as well.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
    if (seconds < 60) return "just now";
    // Whole units, rounded down: 3599 s is 59m and 86399 s is 23h. Days are the largest unit,
    // however old the entry.
    if (seconds < 3600) return std::to_string(seconds / 60) + "m ago";
    if (seconds < 86400) return std::to_string(seconds / 3600) + "h ago";
    return std::to_string(seconds / 86400) + "d ago";
}

namespace {
// What a clipboard row is made from of its entry's text.
constexpr std::size_t kRowSourceBytes = 4096;
}  // namespace

std::vector<LauncherRow> LauncherResults::clipboardRows(std::string_view query, bool historyOn,
                                                        const ClipboardSource* history,
                                                        Clock::time_point now) {
    // Tested before history is touched, so no entry is listed while the setting is off, even if a
    // source is given.
    if (!historyOn) {
        return {infoRow("clip.off", "Clipboard history is off",
                        "Turn it on in Settings → Launcher. Entries stay on this computer.",
                        "doc.on.clipboard")};
    }
    std::vector<LauncherRow> rows;
    if (history) {
        for (const ClipboardEntry& e : history->matching(query)) {
            // The title is its first 200 characters: of a long text, only
            // its beginning is turned into a row (every keystroke lists them).
            std::string_view head = e.text.str();
            if (head.size() > kRowSourceBytes) {
                head = head.substr(0, kRowSourceBytes);
                // The cut may fall inside a UTF-8 character. Continuation bytes (10xxxxxx) go
                // first, then the lead byte they belonged to. With 4095 ASCII bytes before a
                // three-byte "€", the cut leaves only its lead byte, and head shrinks to 4095. A
                // multi-byte character that ends exactly at the cut is dropped as well; a last
                // ASCII byte stays.
                while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80)
                    head.remove_suffix(1);
                if (!head.empty() && static_cast<unsigned char>(head.back()) >= 0xC0)
                    head.remove_suffix(1);
            }
            QString text = qs(head);
            // One space per replaced character, so the title stays on one line and "\r\n" becomes
            // two spaces. This has to come before the trim below, which does not remove line
            // breaks.
            text.replace(QLatin1Char('\n'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '))
                .replace(QLatin1Char('\t'), QLatin1Char(' '));
            LauncherRow r;
            r.id = "clip." + e.id.text();
            // Trimmed before it is clipped, so blanks at the start don't use up the 200
            // characters.
            r.title = clipped(trimSpacesTabs(text), 200);
            r.subtitle = e.sourceApp.value_or(std::string());
            r.symbol = e.pinned ? "pin.fill" : "doc.on.clipboard";
            r.action = A::PasteClipboard{e.id};
            // A pinned entry shows "pinned" in place of its age.
            r.accessory = e.pinned ? "pinned" : relativeTime(e.copiedAt, now);
            rows.push_back(std::move(r));
        }
    }
    // Still empty when history is null or nothing matched; the query then decides which of the two
    // messages fits.
    if (!rows.empty()) return rows;
    if (query.empty())
        return {infoRow("clip.empty", "Nothing copied yet",
                        "Copy something and it will appear here", "doc.on.clipboard")};
    return {infoRow("clip.empty", "No clipboard entry matches", std::string(query),
                    "doc.on.clipboard")};
}

std::vector<LauncherRow> LauncherResults::calculatorRows(std::string_view expression) {
    if (expression.empty()) {
        return {infoRow("calc.empty", "Type an expression",
                        "e.g. = 1920 x 1080, = sqrt(2), = 15% of nothing — just arithmetic",
                        "function")};
    }
    const Calculator::Outcome outcome = Calculator::evaluate(expression);
    // get_if gives null when the outcome holds a Failure, which is then read below.
    if (const auto* result = std::get_if<Calculator::Result>(&outcome)) {
        LauncherRow r;
        r.id = "calc.result";
        r.title = result->display;
        r.subtitle = std::string(expression);
        r.symbol = "equal.circle";
        // Copies the same string the title shows, so the clipboard gets the number as displayed.
        r.action = A::Copy{result->display};
        r.accessory = "Return copies";
        return {std::move(r)};
    }
    // std::get throws if outcome holds another type, so a further alternative would need its own
    // branch above.
    const Calculator::Failure& failure = std::get<Calculator::Failure>(outcome);
    std::string title;
    using K = Calculator::Failure::Kind;
    switch (failure.kind) {
        // Input such as "1 +" is normal halfway through typing, so it gets a mild hint and not an
        // error text.
        case K::empty:
        case K::syntax:
            title = "Keep typing…";
            break;
        case K::divisionByZero:
            title = "Division by zero";
            break;
        case K::notFinite:
            title = "Result is not a number";
            break;
        case K::tooDeep:
            title = "Expression is too deeply nested";
            break;
        case K::unknownFunction:
            // Here name is only the function's name, such as foo for "foo(1)", so the sentence is
            // built around it.
            title = "Unknown function “" + failure.name + "”";
            break;
        // The converter's own sentence says what it cannot convert.
        case K::conversionRefused:
            title = failure.name;
            break;
    }
    return {infoRow("calc.error", std::move(title), std::string(expression), "function")};
}

LauncherRow LauncherResults::snippetRow(const settings::Snippet& s, std::string_view idPrefix) {
    LauncherRow r;
    r.id = std::string(idPrefix) + s.id.text();
    // A stored but empty title counts as absent; otherwise the row would have a blank title.
    r.title = s.title && !s.title->empty() ? *s.title : s.keyword;
    // Line feeds become spaces first, one for one: "Best,\nAda" reads "Best, Ada". The 120
    // characters are counted on that text.
    r.subtitle = clipped(qs(s.expansion).replace(QLatin1Char('\n'), QLatin1Char(' ')), 120);
    r.symbol = "text.append";
    r.action = A::InsertSnippet{s.id};
    r.accessory = s.keyword;
    return r;
}

std::vector<LauncherRow> LauncherResults::snippetRows(std::string_view query,
                                                      std::size_t storedSnippets,
                                                      const SnippetSearch* search) {
    std::vector<LauncherRow> rows;
    if (search) {
        for (const settings::Snippet& s : search->search(query)) rows.push_back(snippetRow(s));
    }
    if (!rows.empty()) return rows;
    // An empty search result alone can't tell "none stored" from "none matching", so the stored
    // count decides: query "x" with 2 stored snippets gives "No snippet matches".
    return {infoRow(
        "snip.empty", storedSnippets > 0 ? "No snippet matches" : "No snippets yet",
        "Add them in Settings → Launcher. {date}, {time}, {clipboard}, {isodate}, {uuid} and "
        "{clipboard:1} are substituted.",
        "text.append")};
}

std::vector<LauncherRow> LauncherResults::windowRows(std::string_view query,
                                                     const WindowSource* windows) {
    if (windows) {
        // The source builds these rows itself; they pass through unchanged, in its order.
        std::vector<LauncherRow> rows = windows->matchingRows(query);
        if (!rows.empty()) return rows;
    }
    return {infoRow("win.empty", query.empty() ? "No windows on screen" : "No window matches",
                    std::string(query), "macwindow")};
}

std::vector<LauncherRow> LauncherResults::pluginRows(std::string_view prefix,
                                                     std::string_view query,
                                                     const PluginSource* plugins) {
    // parse tested the prefix against a set given to it, but this lookup is a separate one and can
    // still come back empty. A null source ends in the same "missing" row.
    if (const std::optional<PluginInfo> plugin = plugins ? plugins->plugin(prefix) : std::nullopt) {
        LauncherRow r;
        r.id = "plugin." + plugin->directory;
        r.title = plugin->name;
        // Only an absent description gets the fallback; an empty one stays empty.
        r.subtitle = plugin->description.value_or("Runs over the current selection");
        r.symbol = "puzzlepiece.extension";
        // The action gets its own strings, because the views point into memory of the caller that
        // ends before the row does.
        r.action = A::RunPlugin{std::string(prefix), std::string(query)};
        r.accessory = "Return runs";
        return {std::move(r)};
    }
    return {infoRow("plugin.missing", "No enabled plugin with prefix “" + std::string(prefix) + "”",
                    "Enable it in Settings → Launcher", "puzzlepiece.extension")};
}

std::vector<LauncherRow> LauncherResults::photoRows(std::string_view query) {
    // Uses trimBlank, so a question made only of other Unicode spaces, such as U+3000, also gets
    // the hint.
    if (!trimBlank(qs(query)).isEmpty()) return {};
    return {infoRow("photos.empty", "Say what to look for",
                    "e.g. photos last summer · screenshots yesterday · receipts last month · "
                    "\u201Ctotal 42.50\u201D · people in 2024 · photos from Paris",
                    "photo.on.rectangle.angled")};
}

std::vector<LauncherRow> LauncherResults::rows(const LauncherMode& mode,
                                               const settings::Settings& settings,
                                               const LauncherSources& sources,
                                               Clock::time_point now) {
    // A named string, because the builders take views of it and it must outlive their calls.
    const std::string query = mode.query.toStdString();
    using C = LauncherMode::Case;
    switch (mode.kind) {
        case C::clipboard:
            return clipboardRows(query, settings.clipboardHistory, sources.clipboard, now);
        case C::snippets:
            // The count comes from the settings and the matches from the source; the count matters
            // only when there are no matches.
            return snippetRows(query, settings.snippets.size(), sources.snippets);
        case C::calculator:
            return calculatorRows(query);
        case C::windows:
            return windowRows(query, sources.windows);
        case C::plugin:
            // The temporary prefix string lives until the whole return expression is done, so the
            // view of it stays valid during the call.
            return pluginRows(mode.prefix.toStdString(), query, sources.plugins);
        case C::photos:
            return photoRows(query);
        case C::files:
            break;
    }
    return {};
}

}  // namespace tarnix::launcher
