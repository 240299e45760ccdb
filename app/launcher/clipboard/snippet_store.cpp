/*
 * Finds and edits the snippets in the settings record and turns a stored expansion into the text
 * to insert. The store object keeps no snippets of its own: lookups go to the settings at each
 * call and return copies, while edits go through the settings store's update and are followed by a
 * save. Expansion reads no settings; it passes a copy of the text through one replacement step per
 * placeholder, so a later step also sees what earlier ones put in.
 */
#include "launcher/clipboard/snippet_store.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QString>
#include <algorithm>
#include <memory>

#include "settings/settings_store.h"

namespace tarnix::launcher {
namespace {

// Lowercases through QString rather than byte by byte, so that "Ü" in a snippet matches "ü" in a
// query.
QString lowered(const std::string& s) {
    return QString::fromStdString(s).toLower();
}

// An id ICU does not know gives its unknown zone, which behaves as GMT, not null.
std::unique_ptr<icu::TimeZone> zoneOf(const std::string& id) {
    if (id.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

std::string format(icu::DateFormat* f, const std::string& zone,
                   std::chrono::system_clock::time_point now) {
    // Without a formatter the value is empty, so the placeholder disappears from the text.
    if (!f) return {};
    // The formatter takes ownership of the zone, hence the release.
    f->adoptTimeZone(zoneOf(zone).release());
    const UDate millis = static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    icu::UnicodeString out;
    f->format(millis, out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

// Replaces every occurrence in one pass (a text of thousands of
// placeholders is not moved once for each), unless the text would grow past
// the cap; then the placeholders stay as typed.
void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    std::size_t count = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + placeholder.size()))
        ++count;
    if (value.size() > placeholder.size()) {
        const std::size_t room = SnippetStore::kMaxExpansionBytes -
                                 std::min(text.size(), SnippetStore::kMaxExpansionBytes);
        // Dividing the room avoids an overflow in count times growth. With values 10,000,000 bytes
        // longer than their placeholder and a short text, about 33.5 million bytes of room allow 3
        // places; a fourth leaves all of them as typed. A value no longer than its placeholder
        // skips this test, since it cannot grow the text.
        if (count > room / (value.size() - placeholder.size())) return;
    }
    std::string out;
    out.reserve(text.size() - count * placeholder.size() + count * value.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, from)) {
        out.append(text, from, at - from).append(value);
        // The search goes on in the old text, past the placeholder, so a value that contains its
        // own placeholder is not expanded again.
        from = at + placeholder.size();
    }
    out.append(text, from);
    text = std::move(out);
}

}  // namespace

std::vector<settings::Snippet> SnippetStore::search(std::string_view query) const {
    const std::vector<settings::Snippet>& all = store_.settings().snippets;
    // Spaces, tabs and the other space separators; line breaks stay.
    QString q = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()));
    while (!q.isEmpty() && (q.front().category() == QChar::Separator_Space || q.front() == u'\t'))
        q.remove(0, 1);
    while (!q.isEmpty() && (q.back().category() == QChar::Separator_Space || q.back() == u'\t'))
        q.chop(1);
    q = q.toLower();
    if (q.isEmpty()) return all;
    std::vector<settings::Snippet> first, second;
    for (const settings::Snippet& s : all) {
        const QString keyword = lowered(s.keyword);
        // Each snippet lands in one group at most: for "ad", the keyword "addr" goes first and
        // "road" second, even if "road" is stored earlier.
        if (keyword.startsWith(q))
            first.push_back(s);
        else if (keyword.contains(q) || (s.title && lowered(*s.title).contains(q)) ||
                 lowered(s.expansion).contains(q))
            second.push_back(s);
    }
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::optional<settings::Snippet> SnippetStore::snippet(const settings::Uuid& id) const {
    for (const settings::Snippet& s : store_.settings().snippets)
        if (s.id == id) return s;
    return std::nullopt;
}

void SnippetStore::add(std::string keyword, std::string expansion) {
    store_.update([&](settings::Settings& s) {
        s.snippets.push_back(
            {settings::Uuid::random(), std::move(keyword), std::move(expansion), std::nullopt});
    });
    store_.save();
}

void SnippetStore::update(const settings::Snippet& snippet) {
    store_.update([&](settings::Settings& s) {
        const auto it =
            std::find_if(s.snippets.begin(), s.snippets.end(),
                         [&](const settings::Snippet& x) { return x.id == snippet.id; });
        // Overwriting in place keeps the snippet's position, which search results follow; an
        // unknown id changes nothing.
        if (it != s.snippets.end()) *it = snippet;
    });
    store_.save();
}

void SnippetStore::remove(const settings::Uuid& id) {
    store_.update([&](settings::Settings& s) {
        std::erase_if(s.snippets, [&](const settings::Snippet& x) { return x.id == id; });
    });
    store_.save();
}

std::string SnippetStore::expand(const settings::Snippet& snippet, const Context& context) {
    std::string text = snippet.expansion;
    if (text.find("{date}") != std::string::npos) {
        std::unique_ptr<icu::DateFormat> f(
            icu::DateFormat::createDateInstance(icu::DateFormat::kMedium));
        replaceAll(text, "{date}", format(f.get(), context.timeZone, context.now));
    }
    if (text.find("{time}") != std::string::npos) {
        std::unique_ptr<icu::DateFormat> f(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
        replaceAll(text, "{time}", format(f.get(), context.timeZone, context.now));
    }
    if (text.find("{isodate}") != std::string::npos) {
        UErrorCode status = U_ZERO_ERROR;
        // A fixed pattern, locale and Gregorian calendar keep this date the same whatever the
        // user's locale, unlike the two above.
        icu::SimpleDateFormat f(icu::UnicodeString("yyyy-MM-dd"), icu::Locale("en_US_POSIX"),
                                status);
        if (U_SUCCESS(status)) {
            // Set before format() runs, because the time zone is stored in the calendar and a
            // later calendar would replace it.
            f.adoptCalendar(new icu::GregorianCalendar(icu::Locale("en_US_POSIX"), status));
            replaceAll(text, "{isodate}", format(&f, context.timeZone, context.now));
        }
    }
    if (text.find("{uuid}") != std::string::npos)
        replaceAll(text, "{uuid}", context.uuid.value_or(settings::Uuid::random()).text());
    // Clipboard texts go in last, so a "{date}" or "{uuid}" inside them stays as it is.
    if (text.find("{clipboard:1}") != std::string::npos)
        replaceAll(text, "{clipboard:1}", context.clipboardHistory);
    if (text.find("{clipboard}") != std::string::npos)
        replaceAll(text, "{clipboard}", context.clipboard);
    return text;
}

}  // namespace tarnix::launcher
