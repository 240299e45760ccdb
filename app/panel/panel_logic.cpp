/*
 * Turns query text, paths and panel flags into edited queries, notices, titles, links and a focus
 * decision, keeping no state between calls. Queries are split by QueryPresentation into terms that
 * carry an optional filter key, a kind and a range. For the notice, extensions named in the query
 * and in the include list both end up in lower case without a dot, so they can be compared
 * directly.
 */
#include "panel/panel_logic.h"

#include <algorithm>

#include "results/query_presentation.h"

namespace tarnix::panel::PanelLogic {

namespace {

bool hasWhitespace(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// "  .PDF  " becomes "pdf", since one leading dot is dropped; an inner dot, as in "tar.gz",
// rejects the whole token.
std::optional<QString> normalizedExtensionToken(const QString& raw) {
    QString token = raw.trimmed().toLower();
    if (token.startsWith(u'.')) token.remove(0, 1);
    if (token.isEmpty()) return std::nullopt;
    if (!std::all_of(token.begin(), token.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return std::nullopt;
    return token;
}

std::optional<QString> extensionSuffix(const QString& text) {
    const QString name = lastPathComponent(text);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both no dot (-1) and a leading dot (0), so ".profile" has no extension.
    if (dot <= 0) return std::nullopt;
    const QString suffix = name.mid(dot + 1).toLower();
    if (suffix.isEmpty() || suffix.size() > 10) return std::nullopt;
    if (!std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return std::nullopt;
    // Digits alone, as in "build.2024", don't count as an extension.
    if (!std::any_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLetter(); }))
        return std::nullopt;
    return suffix;
}

// What follows the key of a filter term: the text after the first colon
// (leading colons skipped with the empty pieces), or nothing.
std::optional<QString> filterValue(const QString& t) {
    // For ":ext::md" the scan starts at 1, finds the colon at 4 and returns "md"; "ext:" returns
    // nothing.
    qsizetype i = 0;
    while (i < t.size() && t[i] == u':') ++i;
    const qsizetype colon = t.indexOf(u':', i);
    if (colon < 0) return std::nullopt;
    QString rest = t.mid(colon + 1);
    while (rest.startsWith(u':')) rest.remove(0, 1);
    if (rest.isEmpty()) return std::nullopt;
    return rest;
}

QString trimQuotes(QString s) {
    while (s.startsWith(u'"')) s.remove(0, 1);
    while (s.endsWith(u'"')) s.chop(1);
    return s;
}

// Quotes inside the value are dropped, not escaped, and one is enough to cause quoting: /a/"odd"
// becomes "/a/odd".
QString quotedIfNeeded(const QString& value) {
    if (!hasWhitespace(value) && !value.contains(u'"')) return value;
    QString bare = value;
    bare.remove(u'"');
    return u'"' + bare + u'"';
}

CompletionEdit inserting(const QString& text, const QString& query, qsizetype at) {
    if (query.isEmpty()) return {text, text.size()};
    const QString before = query.left(at);
    const QString after = query.mid(at);
    const bool spaceBefore = !before.isEmpty() && !before.back().isSpace();
    const bool spaceAfter = !after.isEmpty() && !after.front().isSpace();
    QString out = before;
    if (spaceBefore) out += u' ';
    out += text;
    // Taken before the trailing space, so the caret lands right behind the text: "r.md" at 2 in "a
    // b" gives "a r.md b" and caret 6.
    const qsizetype caret = out.size();
    if (spaceAfter) out += u' ';
    out += after;
    return {out, caret};
}

}  // namespace

QString lastPathComponent(const QString& path) {
    if (path.isEmpty()) return {};
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/') --end;
    if (end == 0) return QStringLiteral("/");
    // For "/a/b/" end is 4 and slash 2, so mid(3, 1) gives "b"; with no slash, -1 makes it start
    // at 0.
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

// Plain terms, ext: and glob: contribute, negated or not; other filters are skipped even when
// their value looks like a file name.
std::vector<QString> mentionedExtensions(const QString& query) {
    std::vector<QString> out;
    const auto mention = [&out](const std::optional<QString>& ext) {
        if (ext && std::find(out.begin(), out.end(), *ext) == out.end()) out.push_back(*ext);
    };
    for (const QueryTerm& term : QueryPresentation::terms(query)) {
        const QString t = term.text.startsWith(u'!') ? term.text.mid(1) : term.text;
        if (!term.filterKey) {
            mention(extensionSuffix(trimQuotes(t)));
        } else if (*term.filterKey == u"ext") {
            const std::optional<QString> value = filterValue(t);
            if (!value) continue;
            for (const QString& piece : trimQuotes(*value).split(u',', Qt::SkipEmptyParts))
                mention(normalizedExtensionToken(piece));
        } else if (*term.filterKey == u"glob") {
            if (const std::optional<QString> value = filterValue(t))
                mention(extensionSuffix(*value));
        }
    }
    return out;
}

// The first check that applies wins: content, semantic, extension, then no hits. Just the last one
// reads fileHitCount, so a disabled setting is reported even when files were found.
std::optional<ListNotice> listNotice(const QString& query, int fileHitCount, bool indexContent,
                                     bool indexSemantic,
                                     std::span<const QString> includeExtensions) {
    if (query.trimmed().isEmpty()) return std::nullopt;
    const std::vector<QueryTerm> filters = QueryPresentation::filters(query);
    const auto hasKey = [&filters](const char16_t* key) {
        return std::any_of(filters.begin(), filters.end(), [key](const QueryTerm& t) {
            return t.filterKey && *t.filterKey == QStringView(key);
        });
    };
    if (hasKey(u"content") && !indexContent)
        return ListNotice{
            ListNotice::Kind::notice, QStringLiteral("Content search is off"),
            QStringLiteral("Index file contents is turned off. Open Settings to turn it on.")};
    // Semantic search needs both settings; with semantic off, its own message wins whatever
    // indexContent is.
    if (hasKey(u"sem") && !(indexSemantic && indexContent))
        return ListNotice{
            ListNotice::Kind::notice, QStringLiteral("Semantic search is off"),
            indexSemantic
                ? QStringLiteral("Semantic search needs file contents, which are turned off. "
                                 "Open Settings to turn them on.")
                : QStringLiteral("Semantic search is turned off. Open Settings to turn it on.")};
    std::vector<QString> included;
    for (const QString& entry : includeExtensions)
        if (std::optional<QString> token = normalizedExtensionToken(entry))
            included.push_back(*token);
    // An empty include list means every file type is indexed, so no
    // extension can be missing from it.
    if (!included.empty()) {
        for (const QString& ext : mentionedExtensions(query))
            if (std::find(included.begin(), included.end(), ext) == included.end())
                return ListNotice{
                    ListNotice::Kind::notice, u'.' + ext + QStringLiteral(" is not included"),
                    QStringLiteral(
                        "That extension is not in Include Extensions. Open Settings to add it.")};
    }
    // The default kind is noFileMatches, which the caller can tell from nullopt.
    if (fileHitCount == 0) return ListNotice{};
    return std::nullopt;
}

QString headerTitle(const QString& query, int shown, std::uint32_t scored) {
    if (query.trimmed().isEmpty()) return QStringLiteral("Recent");
    if (std::int64_t(shown) < std::int64_t(scored))
        return QStringLiteral("Showing ") + QString::number(shown);
    if (shown == 0) return QStringLiteral("No results");
    if (shown == 1) return QStringLiteral("1 result");
    return QString::number(shown) + QStringLiteral(" results");
}

// A term already there, by exact text, returns the query untouched, outer spaces included;
// otherwise the query is trimmed before the term is appended.
QString insertingTerm(const QString& term, const QString& query) {
    for (const QueryTerm& t : QueryPresentation::terms(query))
        if (t.text == term) return query;
    const QString trimmed = query.trimmed();
    return trimmed.isEmpty() ? term : trimmed + u' ' + term;
}

// A non-empty scope name wins over the repository flag, and the flag over the full path.
QString placeFilter(const QString& path, bool isRepository,
                    const std::optional<QString>& scopeName) {
    if (scopeName && !scopeName->isEmpty())
        return QStringLiteral("in:@") + quotedIfNeeded(*scopeName);
    if (isRepository) return QStringLiteral("repo:") + quotedIfNeeded(lastPathComponent(path));
    return QStringLiteral("in:") + quotedIfNeeded(path);
}

CompletionEdit replacingAtom(const QString& query, qsizetype caretUTF16, const QString& basename) {
    QString replacement = basename;
    if (hasWhitespace(basename)) {
        // Double quotes will enclose the name, so its own become apostrophes.
        replacement.replace(u'"', u'\'');
        replacement = u'"' + replacement + u'"';
    }
    const qsizetype caret = std::clamp<qsizetype>(caretUTF16, 0, query.size());
    const std::vector<QueryTerm> terms = QueryPresentation::terms(query);
    const auto touches = [caret](const QueryTerm& t) {
        // Both ends count, so a caret just behind a word still completes it.
        return t.range.location <= caret && caret <= t.range.end();
    };
    // Two adjoining terms can both touch the caret; going backwards tries the later one first.
    for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
        if (it->kind != QueryTerm::Kind::atom && it->kind != QueryTerm::Kind::exact) continue;
        if (!touches(*it)) continue;
        QString text = query;
        text.replace(it->range.location, it->range.length, replacement);
        return {text, it->range.location + replacement.size()};
    }
    // No atom or exact term was touched, so a match here is another kind, such as a filter, and
    // the query stays as it is.
    if (std::any_of(terms.begin(), terms.end(), touches)) return {query, caret};
    return inserting(replacement, query, caret);
}

QString cappedPreviewText(const QString& text, qsizetype cap) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= cap) return text;
    // Steps back from the cap until an ASCII byte ends the text or a lead byte has gone with its
    // continuation bytes. A negative cap acts as 0.
    qsizetype cut = std::max<qsizetype>(cap, 0);
    while (cut > 0) {
        const auto b = static_cast<unsigned char>(bytes[cut - 1]);
        if (b < 0x80) break;
        --cut;
        if (b >= 0xC0) break;  // the lead byte goes with its character
    }
    return QString::fromUtf8(bytes.constData(), cut) + QChar(0x2026);
}

QString markdownLink(const QString& name, const QString& path,
                     const std::optional<QString>& repoRoot) {
    QString label = name;
    label.replace(u'[', QStringLiteral("\\[")).replace(u']', QStringLiteral("\\]"));
    QString target = path;
    if (repoRoot && !repoRoot->isEmpty()) {
        // The closing slash makes the prefix end at a component, so the root "/r" doesn't claim
        // "/rx/x.md".
        const QString prefix = repoRoot->endsWith(u'/') ? *repoRoot : *repoRoot + u'/';
        // The root itself leaves no relative path, so the name stands in; chopped(1) lets the root
        // "/r/" match the path "/r".
        if (path == *repoRoot || path == prefix.chopped(1))
            target = name;
        else if (path.startsWith(prefix))
            target = path.mid(prefix.size());
    }
    // A space or parenthesis could end a Markdown link target early, so these are percent-encoded.
    target.replace(u' ', QStringLiteral("%20"))
        .replace(u'(', QStringLiteral("%28"))
        .replace(u')', QStringLiteral("%29"));
    return u'[' + label + QStringLiteral("](") + target + u')';
}

FocusLossAnswer focusLossAnswer(const FocusLoss& loss) {
    // These win over settlingAfterModal, so focus is taken back just for a visible, unpinned panel
    // that would otherwise be dismissed.
    if (!loss.dismissOnClickOutside || !loss.visible || loss.presentingModal ||
        loss.quickLookVisible || loss.pinned)
        return FocusLossAnswer::stay;
    return loss.settlingAfterModal ? FocusLossAnswer::takeFocusBack : FocusLossAnswer::dismiss;
}

}  // namespace tarnix::panel::PanelLogic
