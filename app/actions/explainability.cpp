/*
 * Turns one hit and the user's recorded opens into the popover's lines, in a fixed order from
 * matched words down to the raw score. The lines on opens, last edit and score are present for
 * every hit; the others depend on its spans and flags. Times are worded by age(), and the caller
 * supplies the present moment, so equal input gives equal text.
 */
#include "actions/explainability.h"

#include <map>
#include <set>

namespace tarnix::actions::Explainability {

namespace {

// Bits tested in the hit's hitFlags; other bits set there add no line.
constexpr std::uint16_t kNamePrefix = 0x01;
constexpr std::uint16_t kEngineHistory = 0x04;
constexpr std::uint16_t kInitials = 0x08;
constexpr std::uint16_t kContent = 0x40;
constexpr std::uint16_t kActiveProject = 0x80;

// "<age> ago", or "just now" alone.
QString agoPhrase(TimePoint date, TimePoint now) {
    // Compares the wording itself, so a changed text in age() must be changed here too, or the
    // result would read "just now ago".
    const QString a = age(date, now);
    return a == QLatin1String("just now") ? a : a + QStringLiteral(" ago");
}

}  // namespace

QString age(TimePoint date, TimePoint now) {
    // Whole units are cut, not rounded: 25 h is 90000 s, and 90000 / 86400 gives "1 d". A future
    // date gives a negative number and falls under the first test.
    const auto x = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
    if (x < 60) return QStringLiteral("just now");
    if (x < 3600) return QStringLiteral("%1 min").arg(x / 60);
    if (x < 86400) return QStringLiteral("%1 h").arg(x / 3600);
    return QStringLiteral("%1 d").arg(x / 86400);
}

QStringList reasons(const engine_client::Hit& hit, TimePoint now, const OpenMetricsStore& opens) {
    QStringList lines;
    std::map<std::uint16_t, std::set<QString>> places;  // by atom; names sorted and unique
    for (const engine_client::Span& span : hit.spans) {
        // Any field other than 0 and 1 counts as the path.
        places[span.atom].insert(span.field == 0   ? QStringLiteral("name")
                                 : span.field == 1 ? QStringLiteral("parent")
                                                   : QStringLiteral("path"));
    }
    for (const auto& [atom, names] : places) {
        const QStringList joined(names.begin(), names.end());
        // Atoms count from 0 but are shown from 1.
        lines << QStringLiteral("Matched atom %1 in %2")
                     .arg(int(atom) + 1)
                     .arg(joined.join(QStringLiteral(", ")));
    }
    if (hit.hitFlags & kNamePrefix) lines << QStringLiteral("Exact/prefix basename bonus");
    // The user's own record goes first because it has a count and a time, while the engine's bit
    // tells only that there was an open.
    if (const auto record = opens.recordFor(hit.path)) {
        lines << QStringLiteral("Frecency: %1 open%2 · last %3")
                     .arg(record->opens)
                     .arg(record->opens == 1 ? QString() : QStringLiteral("s"))
                     .arg(agoPhrase(record->lastOpen, now));
    } else if (hit.hitFlags & kEngineHistory) {
        lines << QStringLiteral("Frecency: recently opened (engine history)");
    } else {
        lines << QStringLiteral("Frecency: no recorded opens");
    }
    // Integer division drops the part below a second.
    const TimePoint modified{std::chrono::seconds(hit.mtimeNs / 1'000'000'000)};
    lines << QStringLiteral("Last edit: ") + agoPhrase(modified, now);
    if (hit.hitFlags & kInitials) lines << QStringLiteral("Acronym initials match");
    if (hit.hitFlags & kContent) {
        // The snippet's text is filled in last, so a "%1" inside it is not taken for a
        // placeholder.
        if (hit.snippets.empty())
            lines << QStringLiteral("Content match");
        else
            lines << QStringLiteral("Content match · line %1: %2")
                         .arg(hit.snippets.front().line)
                         .arg(QString::fromStdString(hit.snippets.front().text));
    }
    // A hit without a repository still gets the line, with a general name.
    if (hit.hitFlags & kActiveProject)
        lines << QStringLiteral("Active-project boost: ") +
                     (hit.repo ? QString::fromStdString(hit.repo->name)
                               : QStringLiteral("current repository"));
    lines << QStringLiteral("Raw score: %1 / 1000").arg(hit.score);
    return lines;
}

}  // namespace tarnix::actions::Explainability
