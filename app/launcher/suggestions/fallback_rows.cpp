/*
 * Turns search text into rows that carry the same text elsewhere: to two web searches, the
 * dictionary command, and the content and meaning searches when those are switched on. The rows
 * and the header trim the text in the same way, so both quote the same words. Web rows open an
 * address holding the encoded text, while the others put a new query in the search field.
 */
#include "launcher/suggestions/fallback_rows.h"

#include <QString>
#include <QUrl>

namespace tarnix::launcher {
namespace {

// Spaces, tabs and the other space separators; line breaks stay.
std::string trimmed(std::string_view text) {
    // Works on UTF-16 and not on bytes, so that a no-break or ideographic space is recognised as
    // one character.
    QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype b = 0, e = q.size();
    while (b < e && blank(q[b])) ++b;
    while (e > b && blank(q[e - 1])) --e;
    // For blank text the two ends meet and the result is empty.
    return q.mid(b, e - b).toStdString();
}

// Every character but RFC 3986's unreserved ones is percent-encoded, so "&",
// "+", "=" and "#" in the text stay part of what is searched.
std::string encoded(const std::string& q) {
    // For example, "a&b c" becomes "a%26b%20c".
    return QUrl::toPercentEncoding(QString::fromStdString(q)).toStdString();
}

}  // namespace

std::vector<LauncherRow> FallbackRows::rows(std::string_view text, bool contentIndexing,
                                            bool semanticIndexing) {
    const std::string q = trimmed(text);
    // Blank text gives no rows at all, not rows that search for nothing.
    if (q.empty()) return {};
    const std::string quoted = "\u201C" + q + "\u201D";
    const std::string e = encoded(q);
    std::vector<LauncherRow> out;
    out.push_back(textRow("fallback.google", "Search the web for " + quoted, "Google", "globe",
                          LauncherAction::OpenUrl{"https://www.google.com/search?q=" + e}, "Web"));
    out.push_back(textRow("fallback.ddg", "Search DuckDuckGo for " + quoted, "DuckDuckGo", "globe",
                          LauncherAction::OpenUrl{"https://duckduckgo.com/?q=" + e}, "Web"));
    // The dictionary on this computer: the define command's, never a web page.
    out.push_back(textRow("fallback.dictionary", "Look up " + quoted, "Dictionary",
                          "character.book.closed", LauncherAction::SetQuery{"define " + q},
                          "Command"));
    if (contentIndexing) {
        // Quotes keep several words together as one term: red car becomes content:"red car", while
        // car stays content:car. Only an ordinary space inside the text brings the quotes.
        const std::string term = q.find(' ') != std::string::npos ? "\"" + q + "\"" : q;
        out.push_back(textRow("fallback.content", "Search file contents for " + quoted, "Tarnix",
                              "doc.text.magnifyingglass",
                              LauncherAction::SetQuery{"content:" + term}, "Command"));
    }
    // The text goes in without quotes here, even when it has several words.
    if (semanticIndexing)
        out.push_back(textRow("fallback.semantic", "Search by meaning for " + quoted, "Tarnix",
                              "brain", LauncherAction::SetQuery{"sem:" + q}, "Command"));
    return out;
}

// Makes no check for blank text, which would show as an empty pair of quotes.
std::string FallbackRows::header(std::string_view text) {
    return "No files match \u2014 use \u201C" + trimmed(text) + "\u201D with\u2026";
}

}  // namespace tarnix::launcher
