/*
 * Holds the built-in table of extension groups, edits and upgrades include lists against it, and
 * finds the folders indexed by default. The list rules run through normalizedSet, so entries
 * compare by their normalised form, while the upgrades hand back existing entries as they were
 * written. The group table is the single source of the defaults: the full, legacy and Source lists
 * are all read from it. folderRoots joins kUserFolders with the user's user-dirs.dirs and keeps
 * what exists on disk.
 */
#include "settings/index_defaults.h"

#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

#include "core/fsutil.h"
#include "settings/user_paths.h"
#include "settings/xdg_user_dirs.h"

namespace tarnix::settings {

namespace {

using Set = std::set<std::string>;

// The order here is the order of the roots that folderRoots returns and of the names from
// userFolderNames.
constexpr IndexDefaults::UserFolder kUserFolders[] = {
    {"documents", "XDG_DOCUMENTS_DIR", "Documents"},
    {"desktop", "XDG_DESKTOP_DIR", "Desktop"},
    {"downloads", "XDG_DOWNLOAD_DIR", "Downloads"},
    {"movies", "XDG_VIDEOS_DIR", "Videos"},
    {"music", "XDG_MUSIC_DIR", "Music"},
    {"pictures", "XDG_PICTURES_DIR", "Pictures"},
};

// Tab to carriage return (0x09 to 0x0d) and U+0085 are control characters in Unicode, so the
// category test below would miss them. The categories add the rest, such as the no-break space
// U+00A0 and the line separator U+2028.
bool isWhiteSpaceOrNewline(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0d) || c == 0x85) return true;
    auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The non-empty normalised forms of `list`.
Set normalizedSet(std::span<const std::string> list) {
    Set out;
    for (const std::string& e : list)
        if (std::string n = IndexDefaults::normalizedExtension(e); !n.empty())
            out.insert(std::move(n));
    return out;
}

Settings::Root folderRoot(std::string id, std::string path) {
    Settings::Root r;
    r.id = std::move(id);
    r.path = std::move(path);
    r.enabled = true;
    r.isDefaultHome = false;
    return r;
}

}  // namespace

const std::vector<IndexDefaults::ExtensionGroup>& IndexDefaults::extensionGroups() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Two places depend on the layout: withPhotoExtensions takes the first group as the
    // images, and sourceExtensions finds its group by the name "Source".
    static const std::vector<ExtensionGroup> groups = {
        {"Images",
         {"jpg", "jpeg", "png", "gif", "heic", "heif", "avif", "webp", "tiff",
          "tif", "bmp",  "raw", "dng", "cr2",  "cr3",  "nef",  "nrw",  "arw",
          "raf", "orf",  "rw2", "pef", "srw",  "svg",  "ico"},
         true},
        {"Video", {"mov", "mp4", "m4v", "avi", "mkv", "mpg", "mpeg", "webm", "3gp"}, true},
        {"Audio", {"mp3", "m4a", "aac", "wav", "aiff", "aif", "flac", "caf", "ogg"}, true},
        {"Documents",
         {"pdf", "txt", "rtf", "md", "csv", "tsv", "doc", "docx", "xls", "xlsx", "ppt", "pptx",
          "pages", "numbers", "key", "odt", "ods", "odp", "epub"},
         true},
        {"Archives", {"zip", "dmg", "iso", "7z", "rar", "tar", "gz"}, true},
        {"Apps", {"app", "pkg"}, true},
        {"Web", {"html", "htm", "css", "js", "json", "xml", "plist"}, true},
        {"Source",
         {"swift", "m",  "h",  "c",    "cc", "cpp", "hpp", "zig",  "py",   "ts", "tsx",
          "jsx",   "go", "rs", "java", "kt", "rb",  "yml", "yaml", "toml", "sh", "sql"},
         false},
    };
    return groups;
}

std::vector<std::string> IndexDefaults::includeExtensions() {
    std::vector<std::string> out;
    for (const ExtensionGroup& g : extensionGroups())
        out.insert(out.end(), g.extensions.begin(), g.extensions.end());
    return out;
}

std::vector<std::string> IndexDefaults::legacyIncludeExtensions() {
    // Taking the 11 added formats out of the 25 images leaves 14; with the 53 entries of the six
    // other legacy groups that makes 67.
    const std::span<const char* const> added = addedPhotoExtensions();
    std::vector<std::string> out;
    for (const ExtensionGroup& g : extensionGroups())
        if (g.includedInLegacyDefault)
            for (const std::string& e : g.extensions)
                if (std::find(added.begin(), added.end(), e) == added.end()) out.push_back(e);
    return out;
}

std::span<const char* const> IndexDefaults::addedPhotoExtensions() {
    // Static, because the returned span only points at the array. Entries must be lower case
    // without a dot, since withPhotoExtensions compares them with normalised forms as they stand.
    static constexpr const char* kAdded[] = {"avif", "cr2", "cr3", "nef", "nrw", "arw",
                                             "raf",  "orf", "rw2", "pef", "srw"};
    return kAdded;
}

std::vector<std::string> IndexDefaults::sourceExtensions() {
    for (const ExtensionGroup& g : extensionGroups())
        if (g.name == "Source") return g.extensions;
    return {};
}

std::span<const IndexDefaults::UserFolder> IndexDefaults::userFolders() {
    return kUserFolders;
}

std::vector<std::string> IndexDefaults::userFolderNames() {
    std::vector<std::string> out;
    for (const UserFolder& f : kUserFolders) out.emplace_back(f.fallbackName);
    return out;
}

std::string IndexDefaults::normalizedExtension(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t start = 0;
    // Positions count UTF-16 units. char32At and moveIndex32 work in whole code points, so
    // trimming cannot cut a surrogate pair in half.
    int32_t end = s.length();
    while (start < end && isWhiteSpaceOrNewline(s.char32At(start))) start = s.moveIndex32(start, 1);
    while (end > start) {
        int32_t prev = s.moveIndex32(end, -1);
        if (!isWhiteSpaceOrNewline(s.char32At(prev))) break;
        end = prev;
    }
    icu::UnicodeString trimmed(s, start, end - start);
    // The root locale keeps the result the same for every user. Under Turkish rules "GIF" would
    // get a dotless i and no longer match "gif".
    trimmed.toLower(icu::Locale::getRoot());
    std::string out;
    trimmed.toUTF8String(out);
    // Comes after trimming, so that the dot in " .TXT" is first by then. Only one goes: "..md"
    // gives ".md".
    if (!out.empty() && out[0] == '.') out.erase(0, 1);
    return out;
}

std::vector<Settings::Root> IndexDefaults::folderRoots() {
    const UserPaths& p = UserPaths::current();
    return folderRoots(p.home, p.configHome);
}

std::vector<Settings::Root> IndexDefaults::folderRoots(std::string_view home,
                                                       std::string_view configHome) {
    UserDirs dirs = readUserDirs(configHome, home);
    std::string base(trimSlashes(home));
    // A home of "/" would otherwise give "//Documents".
    if (base == "/") base.clear();
    std::vector<Settings::Root> roots;
    for (const UserFolder& f : kUserFolders) {
        std::string path;
        // A key has three outcomes: absent from the file, the fallback name under home is used;
        // present but empty, the folder is left out; else the path given there is taken.
        if (auto it = dirs.find(f.xdgKey); it != dirs.end()) {
            if (it->second.empty()) continue;  // switched off in user-dirs.dirs
            path = it->second;
        } else {
            path = base + "/" + f.fallbackName;
        }
        struct stat st {};
        // stat follows symbolic links, so a link to a folder counts as one. A missing path or a
        // plain file is skipped without an error.
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        roots.push_back(folderRoot(f.id, std::move(path)));
    }
    // Added without looking at the disk, so the result is never empty.
    roots.push_back(folderRoot(kApplicationsRootId, kApplicationsPath));
    return roots;
}

std::vector<std::string> IndexDefaults::includeExtensions(std::span<const std::string> current,
                                                          std::span<const std::string> add,
                                                          std::span<const std::string> remove) {
    const std::vector<std::string> defaults = includeExtensions();
    Set a = normalizedSet(add);
    Set r = normalizedSet(remove);
    Set s = normalizedSet(current);
    // Judged after normalising: a list holding nothing but blanks or a lone "." also counts as
    // empty and starts from the defaults.
    bool startedEmpty = s.empty();
    if (startedEmpty) s = normalizedSet(defaults);
    // Adding comes before removing, so an extension in both lists ends up removed.
    s.insert(a.begin(), a.end());
    for (const std::string& e : r) s.erase(e);
    if (s.empty()) {
        // The edit removed everything. Returning an empty list here would mean every file type,
        // the opposite of what was asked, so the starting point is returned instead; `current`
        // goes back as written, " PDF" included.
        if (startedEmpty) return defaults;
        return {current.begin(), current.end()};
    }
    std::vector<std::string> out;
    Set defaultForms;
    // Defaults come first, in display order, and the others follow sorted: "pdf" with "Log" and
    // "ABC" added gives pdf, abc, log.
    for (const std::string& d : defaults) {
        std::string n = normalizedExtension(d);
        if (s.contains(n) && defaultForms.insert(n).second) out.push_back(n);
    }
    // std::string orders its bytes as unsigned, which for UTF-8 is code point order.
    for (const std::string& e : s)
        if (!defaultForms.contains(e)) out.push_back(e);
    return out;
}

std::vector<std::string> IndexDefaults::unionSourceExtensions(std::vector<std::string> list) {
    // Appending to the empty list would narrow it from every type to the 22 source extensions.
    if (list.empty()) return list;
    Set s = normalizedSet(list);
    for (const std::string& e : sourceExtensions()) {
        std::string n = normalizedExtension(e);
        // The insert both tests and records: with ".TOML" in the list, "toml" is not added again.
        if (!n.empty() && s.insert(n).second) list.push_back(e);
    }
    return list;
}

std::vector<std::string> IndexDefaults::withPhotoExtensions(std::vector<std::string> list) {
    Set s = normalizedSet(list);
    const std::span<const char* const> added = addedPhotoExtensions();
    // The added formats do not count as a kept image type, so {"pdf", "nef"} stays as it is while
    // {"pdf", " .JPG"} gains all 11.
    const bool imagesKept = std::any_of(s.begin(), s.end(), [&](const std::string& e) {
        const auto& images = extensionGroups().front().extensions;
        return std::find(images.begin(), images.end(), e) != images.end() &&
               std::find(added.begin(), added.end(), e) == added.end();
    });
    if (!imagesKept) return list;
    for (const char* e : added)
        if (s.insert(e).second) list.emplace_back(e);
    return list;
}

std::vector<std::string> IndexDefaults::migratedIncludeExtensions(std::vector<std::string> list) {
    // Compared as sets, so order, case and duplicates do not matter, but one extra entry such as
    // "log" prevents the match. A list that has already gained the photo formats does not match
    // either, so this upgrade has to see the list before withPhotoExtensions does.
    if (normalizedSet(list) == normalizedSet(legacyIncludeExtensions()))
        return unionSourceExtensions(std::move(list));
    return list;
}

}  // namespace tarnix::settings
