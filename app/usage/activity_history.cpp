/*
 * Keeps the list of things the user opened or ran, pinned entries first, and stores it as a JSON
 * array. The constructor loads the file and, if that leaves the list empty, seeds it from given
 * paths. Each later change copies the list, edits the copy and hands it to publish, which swaps it
 * in, saves it and then signals. Entries the loader can't decode are dropped, but the file's bytes
 * are first copied aside, since the next save replaces the file. Static helpers trim the list and
 * prepare its text and date sections for display.
 */
#include "usage/activity_history.h"

#include <sys/stat.h>

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>

#include <nlohmann/json.hpp>

#include "core/fsutil.h"
#include "platform/apps/desktop_entries.h"
#include "settings/user_paths.h"

namespace tarnix::actions {

namespace {

using nlohmann::json;
using Kind = ActivityEntry::Kind;

// 16 MiB. Content longer than this is treated as unreadable and not parsed.
constexpr std::size_t kFileMax = 16u << 20;

// Lower case and without the dot, as entryForPath compares them. The array's size must match the
// list: a larger one would leave null pointers, which can't be compared with a std::string.
constexpr std::array<const char*, 23> kPhotoExtensions = {
    "jpg", "jpeg", "heic", "heif", "png", "tif", "tiff", "gif", "webp", "bmp", "avif", "dng",
    "raw", "cr2",  "cr3",  "nef",  "nrw", "arw", "raf",  "orf", "rw2",  "pef", "srw"};

// ISO 8601 internet date and time in UTC, whole seconds.
std::string formatDate(ActivityEntry::Clock::time_point date) {
    // The part below a second is dropped, so an entry loaded again can be slightly earlier than it
    // was when recorded.
    const std::time_t t = ActivityEntry::Clock::to_time_t(date);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Reads exactly `count` digits, with no sign or space allowed, and writes `out` only on success.
// The check against the size lets callers pass positions beyond the end.
bool digits(std::string_view s, std::size_t from, std::size_t count, int* out) {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

// "YYYY-MM-DDTHH:MM:SS" then "Z" or "+HH:MM" / "-HH:MM"; no fraction.
std::optional<ActivityEntry::Clock::time_point> parseDate(std::string_view s) {
    int y, mo, d, h, mi, se;
    // The first 19 characters are the date and time and at least one more is the zone, so the
    // length check makes the fixed positions and substr(19) valid.
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') ||
        s[13] != ':' || s[16] != ':')
        return std::nullopt;
    if (!digits(s, 0, 4, &y) || !digits(s, 5, 2, &mo) || !digits(s, 8, 2, &d) ||
        !digits(s, 11, 2, &h) || !digits(s, 14, 2, &mi) || !digits(s, 17, 2, &se))
        return std::nullopt;
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
    long offset = 0;
    const std::string_view zone = s.substr(19);
    // UTC itself, so the offset stays 0.
    if (zone == "Z" || zone == "z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, &oh) || !digits(zone, 4, 2, &om) || oh > 23 || om > 59)
            return std::nullopt;
        // Seconds that the written time is ahead of UTC: "+02:00" gives 7200, "-01:30" gives
        // -5400.
        offset = (oh * 3600L + om * 60L) * (zone[0] == '+' ? 1 : -1);
    } else {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // timegm reads the fields as UTC, so the zone's lead is taken off: 10:30 at +02:00 becomes
    // 08:30 UTC.
    const std::time_t t = ::timegm(&tm) - offset;
    // The clock counts nanoseconds: it holds the years 1678 to 2261 whole.
    using std::chrono::seconds;
    const auto limit = std::chrono::duration_cast<seconds>(ActivityEntry::Clock::duration::max());
    // Must come before from_time_t, whose conversion to the clock's finer unit would overflow
    // outside this range.
    if (t <= -limit.count() || t >= limit.count()) return std::nullopt;
    return ActivityEntry::Clock::from_time_t(t);
}

// Kind, title, target and date are required. Id, detail and pinned may be missing and then keep
// their defaults, but one with the wrong type rejects the whole entry, as do an unknown kind and a
// bad date or id.
std::optional<ActivityEntry> decodeEntry(const json& j) {
    if (!j.is_object()) return std::nullopt;
    // Points into `j` instead of copying; null means missing or not a string.
    auto str = [&](const char* key) -> const std::string* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const std::string *kind = str("kind"), *title = str("title"), *target = str("target"),
                      *date = str("date");
    if (!kind || !title || !target || !date) return std::nullopt;
    ActivityEntry e;
    const auto k = ActivityEntry::kindNamed(*kind);
    const auto when = parseDate(*date);
    if (!k || !when) return std::nullopt;
    e.kind = *k;
    e.title = *title;
    e.target = *target;
    e.date = *when;
    if (auto it = j.find("id"); it != j.end()) {
        if (!it->is_string()) return std::nullopt;
        auto id = settings::Uuid::parse(it->get_ref<const std::string&>());
        if (!id) return std::nullopt;
        e.id = *id;
    }
    if (auto it = j.find("detail"); it != j.end()) {
        if (!it->is_string()) return std::nullopt;
        e.detail = it->get<std::string>();
    }
    if (auto it = j.find("pinned"); it != j.end()) {
        if (!it->is_boolean()) return std::nullopt;
        e.pinned = it->get<bool>();
    }
    return e;
}

// Any failure of stat counts as missing. Links are followed, so one whose target is gone doesn't
// exist here.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, which plain char can give for bytes above 127,
    // hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// These names are written to the file, so changing one would make entries saved under the old name
// undecodable.
const char* ActivityEntry::kindName(Kind kind) {
    switch (kind) {
        case Kind::file:
            return "file";
        case Kind::folder:
            return "folder";
        case Kind::app:
            return "app";
        case Kind::url:
            return "url";
        case Kind::action:
            return "action";
        case Kind::window:
            return "window";
        case Kind::photo:
            return "photo";
    }
    return "file";
}

// Inverse of kindName by trying each kind. A new kind must be added to this list too, or its
// entries would be saved and then dropped at the next load.
std::optional<ActivityEntry::Kind> ActivityEntry::kindNamed(std::string_view name) {
    for (Kind k :
         {Kind::file, Kind::folder, Kind::app, Kind::url, Kind::action, Kind::window, Kind::photo})
        if (name == kindName(k)) return k;
    return std::nullopt;
}

ActivityHistory::ActivityHistory(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    load();
    // Also true when the file was missing or unreadable, so the seeds come in then as well.
    if (entries_.empty() && !options_.seedPaths.empty()) {
        // Oldest first, so the newest ends on top; a minute apart by position.
        const Clock::time_point now = options_.now();
        // record puts each entry on top, hence the walk from the back. With three paths, the last
        // gets now - 120 s, the second now - 60 s and the first, recorded last, now. Paths that
        // don't exist are skipped but still use up their minute.
        for (std::size_t i = options_.seedPaths.size(); i-- > 0;) {
            const std::string& path = options_.seedPaths[i];
            if (exists(path))
                recordPath(path, now - std::chrono::seconds(60 * static_cast<long>(i)));
        }
    }
}

std::string ActivityHistory::defaultFile(const std::string& appSupportDir) {
    return appSupportDir + "/" + kFileName;
}

std::string ActivityHistory::encode(const std::vector<ActivityEntry>& entries) {
    json array = json::array();
    for (const ActivityEntry& e : entries) {
        array.push_back({{"id", e.id.text()},
                         {"kind", ActivityEntry::kindName(e.kind)},
                         {"title", e.title},
                         {"detail", e.detail},
                         {"target", e.target},
                         {"date", formatDate(e.date)},
                         {"pinned", e.pinned}});
    }
    // File names need not be valid UTF-8. The replace handler writes a substitute character for
    // bad bytes, where the default would throw and lose the save.
    return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

ActivityHistory::Decoded ActivityHistory::decode(std::string_view bytes) {
    Decoded out;
    // Exceptions are off, so bad JSON gives a discarded value. `readable` then stays false, which
    // tells a broken file from a valid empty list.
    const json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return out;
    out.readable = true;
    for (const json& item : doc) {
        if (auto e = decodeEntry(item))
            out.entries.push_back(std::move(*e));
        else
            ++out.dropped;
    }
    return out;
}

// Sets entries_ directly, without a save or a signal. A missing file or folder just leaves the
// list empty.
void ActivityHistory::load() {
    if (!options_.file) return;
    const settings::PathParts where = settings::splitPath(*options_.file);
    Result<Fd> dir = openDir(where.dir);
    if (!dir) return;
    Result<std::string> bytes = readFileAt(dir->get(), where.name.c_str(), kFileMax);
    if (!bytes) return;  // missing or unreadable: start empty
    Decoded decoded = bytes->size() > kFileMax ? Decoded{} : decode(*bytes);
    // One bad entry is enough for a copy, because the good ones are kept and the next save would
    // write the file without it. If the copy fails, that is logged and loading goes on.
    if (!decoded.readable || decoded.dropped > 0) {
        // Keep what could not be read before a later save replaces it.
        const std::string copy = where.name + ".corrupt";
        if (Status s = writeFileAtomic(dir->get(), copy, *bytes, true); !s && options_.log)
            options_.log("activity history: could not keep a copy of the unreadable file: " +
                         std::string(errorName(s.error())));
    }
    entries_ = trimmed(std::move(decoded.entries), kCapacity);
    // Pinned first, as every operation keeps it.
    std::stable_partition(entries_.begin(), entries_.end(),
                          [](const ActivityEntry& e) { return e.pinned; });
}

// Writes the whole list each time. A failure is only logged: the list in memory stays as it is,
// and the next change tries again.
void ActivityHistory::save() {
    if (!options_.file) return;
    const settings::PathParts where = settings::splitPath(*options_.file);
    auto failed = [&](Error e) {
        if (options_.log) options_.log("activity history not saved: " + std::string(errorName(e)));
    };
    // The folder may not exist before the first save, and openDir needs it.
    if (Status s = makeDirs(where.dir); !s) return failed(s.error());
    Result<Fd> dir = openDir(where.dir);
    if (!dir) return failed(dir.error());
    if (Status s = writeFileAtomic(dir->get(), where.name, encode(entries_), false); !s)
        failed(s.error());
}

// The order matters: save encodes entries_, so the new list must be in place first, and listeners
// are told last so that they read the new list. The signal goes out even if saving failed.
void ActivityHistory::publish(std::vector<ActivityEntry> entries) {
    entries_ = std::move(entries);
    save();
    Q_EMIT entriesChanged();
}

// Moves a known item to the top instead of listing it twice: the same kind and target count as the
// same item. With P pinned, recording B into [P, A, B] gives [P, B, A]. The new entry replaces the
// old one along with its id.
void ActivityHistory::record(ActivityEntry entry) {
    std::vector<ActivityEntry> next = entries_;
    auto same = [&](const ActivityEntry& e) {
        return e.kind == entry.kind && e.target == entry.target;
    };
    // Must run before the erase below, or opening a pinned item again would lose its pin.
    if (auto it = std::ranges::find_if(next, same); it != next.end() && it->pinned)
        entry.pinned = true;
    std::erase_if(next, same);
    if (entry.pinned) {
        next.insert(next.begin(), std::move(entry));
    } else {
        // The top of the unpinned group; if everything is pinned this is the end of the list.
        auto firstUnpinned =
            std::ranges::find_if(next, [](const ActivityEntry& e) { return !e.pinned; });
        next.insert(firstUnpinned, std::move(entry));
    }
    publish(trimmed(std::move(next), kCapacity));
}

ActivityEntry ActivityHistory::entryForPath(const std::string& path, Clock::time_point date) const {
    ActivityEntry e;
    const std::string name(settings::lastComponent(path));
    struct stat st {};
    // An application is its desktop entry.
    if (path.ends_with(".desktop")) {
        e.kind = Kind::app;
    } else if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        e.kind = Kind::folder;
    } else {
        // A dot in first place marks a hidden file and not an extension: ".png" has none, while
        // "Beach.JPG" gives "jpg" and counts as a photo.
        const auto dot = name.rfind('.');
        const std::string ext =
            dot == std::string::npos || dot == 0 ? std::string() : lower(name.substr(dot + 1));
        const bool photo =
            !ext.empty() && std::ranges::find(kPhotoExtensions, ext) != kPhotoExtensions.end();
        e.kind = photo ? Kind::photo : Kind::file;
    }
    // Falls back to the file name without its suffix, so "editor.desktop" becomes "editor".
    e.title = e.kind == Kind::app
                  ? name.substr(0, name.size() - std::string_view(".desktop").size())
                  : name;
    // An application is remembered under the name its entry shows, when it can be read.
    if (e.kind == Kind::app)
        if (const std::optional<platform::DesktopEntry> app = platform::describeDesktopEntry(path))
            e.title = app->name;
    e.detail = parentDescription(path, options_.home);
    e.target = path;
    e.date = date;
    return e;
}

void ActivityHistory::recordPath(const std::string& path, Clock::time_point date) {
    record(entryForPath(path, date));
}

// Only the id of `entry` is used; an id no longer in the list changes nothing and sends no signal.
void ActivityHistory::setPinned(bool pinned, const ActivityEntry& entry) {
    std::vector<ActivityEntry> next = entries_;
    auto it = std::ranges::find_if(next, [&](const ActivityEntry& e) { return e.id == entry.id; });
    if (it == next.end()) return;
    it->pinned = pinned;
    // trimmed also moves the entry to its group: newly pinned it goes below the other pins, and
    // unpinned it lands above the other unpinned entries, whatever its date.
    publish(trimmed(std::move(next), kCapacity));
}

void ActivityHistory::remove(const ActivityEntry& entry) {
    std::vector<ActivityEntry> next = entries_;
    std::erase_if(next, [&](const ActivityEntry& e) { return e.id == entry.id; });
    publish(std::move(next));
}

// Publishes only if something was dropped, so calling it often causes no needless saves or
// signals.
void ActivityHistory::pruneMissingFiles() {
    std::vector<ActivityEntry> next = entries_;
    const std::size_t before = next.size();
    std::erase_if(next, [](const ActivityEntry& e) {
        switch (e.kind) {
            case Kind::file:
            case Kind::folder:
            case Kind::app:
                return !exists(e.target);
            case Kind::photo:
                // A photo's target may be something other than a path; without a leading slash it
                // can't be checked on disk and is kept.
                return e.target.starts_with('/') && !exists(e.target);
            default:
                return false;
        }
    });
    if (next.size() != before) publish(std::move(next));
}

void ActivityHistory::clear() {
    // Pinned entries go too.
    publish({});
}

// Puts pinned entries first, keeps the order within both groups and cuts only unpinned ones, from
// the end. With max 3, [A, P, B, C] with P pinned becomes [P, A, B]. Pins are kept even beyond
// max, and then no unpinned entry stays.
std::vector<ActivityEntry> ActivityHistory::trimmed(std::vector<ActivityEntry> entries,
                                                    std::size_t max) {
    std::vector<ActivityEntry> pinned, unpinned;
    for (ActivityEntry& e : entries) (e.pinned ? pinned : unpinned).push_back(std::move(e));
    if (pinned.size() < max) {
        const std::size_t room = max - pinned.size();
        if (unpinned.size() > room) unpinned.resize(room);
        for (ActivityEntry& e : unpinned) pinned.push_back(std::move(e));
    }
    return pinned;
}

// Names at most the last two folders above the item, relative to home where possible. With home
// "/home/me", "/home/me/docs/work/a.txt" gives "docs › work" and "/home/me/a.txt" gives "Home";
// "/etc/hosts" gives "etc".
std::string ActivityHistory::parentDescription(const std::string& path, const std::string& home) {
    const std::string_view trimmedPath = trimSlashes(path);
    const auto slash = trimmedPath.rfind('/');
    std::string parent =
        slash == std::string_view::npos ? std::string() : std::string(trimmedPath.substr(0, slash));
    // For an item directly under the root the cut leaves nothing, so the root is put back; it has
    // no pieces and the result is empty.
    if (slash == 0) parent = "/";
    if (!home.empty() && parent == home) return "Home";
    std::string_view rest = parent;
    // The added slash keeps "/home/me2" from passing as a folder inside "/home/me".
    if (!home.empty() && rest.starts_with(home + "/"))
        rest.remove_prefix(home.size() + 1);
    else if (rest.starts_with('/'))
        rest.remove_prefix(1);
    std::vector<std::string_view> pieces;
    while (!rest.empty()) {
        const auto cut = rest.find('/');
        const std::string_view piece = rest.substr(0, cut);
        // Doubled slashes give empty pieces, which would show up as blank names.
        if (!piece.empty()) pieces.push_back(piece);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    if (pieces.empty()) return {};
    if (pieces.size() == 1) return std::string(pieces.back());
    return std::string(pieces[pieces.size() - 2]) + " \u203A " + std::string(pieces.back());
}

std::vector<ActivityHistory::Section> ActivityHistory::sections(
    const std::vector<ActivityEntry>& entries, Clock::time_point now, const QTimeZone& zone) {
    const auto toQt = [](Clock::time_point t) {
        return QDateTime::fromSecsSinceEpoch(Clock::to_time_t(t), QTimeZone::utc());
    };
    // Calendar days in the zone: a day across a clock change is 23 or 25 hours.
    const QDate day = toQt(now).toTimeZone(zone).date();
    // Each bound is the start of a day in the zone. If now is 10 May, today begins on the 10th,
    // yesterday on the 9th and the week on the 3rd; anything before that is earlier.
    const QDateTime today = day.startOfDay(zone);
    const QDateTime yesterday = day.addDays(-1).startOfDay(zone);
    const QDateTime week = day.addDays(-7).startOfDay(zone);
    Section pinned{"Pinned", {}}, todays{"Today", {}}, yesterdays{"Yesterday", {}},
        weeks{"Previous 7 days", {}}, earlier{"Earlier", {}};
    for (const ActivityEntry& e : entries) {
        // Pins are taken out before any date is looked at, so a pinned entry appears only under
        // "Pinned".
        if (e.pinned) {
            pinned.entries.push_back(e);
            continue;
        }
        const QDateTime when = toQt(e.date);
        // Tested from the newest bound down, so the first match is the right section; a date in
        // the future counts as today.
        if (when >= today)
            todays.entries.push_back(e);
        else if (when >= yesterday)
            yesterdays.entries.push_back(e);
        else if (when >= week)
            weeks.entries.push_back(e);
        else
            earlier.entries.push_back(e);
    }
    std::vector<Section> out;
    // Fixed order of display, with empty sections left out; inside a section the entries keep the
    // order of the list.
    for (Section* s : {&pinned, &todays, &yesterdays, &weeks, &earlier})
        if (!s->entries.empty()) out.push_back(std::move(*s));
    return out;
}

}  // namespace tarnix::actions

#include "moc_activity_history.cpp"
