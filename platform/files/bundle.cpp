/*
 * Decides whether a folder counts as a package, first by its name's ending and then by what it
 * holds. isPackageName compares text only, and the two-argument isPackageDir calls it first, so
 * other names cost no system call. For a matching name it then looks inside the folder for an
 * entry from the marker table. The one-argument form splits a path and passes on the two parts.
 */
#include "platform/files/bundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "core/fsutil.h"

namespace tarnix::platform {
namespace {

// Each ending needs a row in kBundleMarkers; without one, isPackageDir would refuse every folder
// with that ending.
constexpr std::array<std::string_view, 16> kPackageEndings = {
    ".app",  ".bundle",     ".framework", ".xcodeproj",   ".xcworkspace", ".photoslibrary",
    ".dSYM", ".playground", ".rtfd",      ".pkg",         ".numbers",     ".pages",
    ".key",  ".prefPane",   ".kext",      ".qlgenerator",
};

// What each bundle kind always holds: a folder or a regular file.
struct BundleMarker {
    std::string_view ending;
    std::string_view entry;
    bool folder;
};
// Where an ending has several rows, one entry found is enough: ".pages" matches with "Index.zip",
// "Index" or "index.xml".
constexpr std::array<BundleMarker, 23> kBundleMarkers = {{
    {".app", "Contents", true},
    {".bundle", "Contents", true},
    {".pkg", "Contents", true},
    {".prefPane", "Contents", true},
    {".kext", "Contents", true},
    {".qlgenerator", "Contents", true},
    {".dSYM", "Contents", true},
    {".framework", "Versions", true},
    {".framework", "Resources", true},
    {".xcodeproj", "project.pbxproj", false},
    {".xcworkspace", "contents.xcworkspacedata", false},
    {".playground", "contents.xcplayground", false},
    {".photoslibrary", "database", true},
    {".pages", "Index.zip", false},
    {".pages", "Index", true},
    {".pages", "index.xml", false},
    {".numbers", "Index.zip", false},
    {".numbers", "Index", true},
    {".numbers", "index.xml", false},
    {".key", "Index.zip", false},
    {".key", "Index", true},
    {".key", "index.xml", false},
    {".rtfd", "TXT.rtf", false},
}};

// Folds only A to Z, whatever the locale; the bytes of non-ASCII UTF-8 characters pass unchanged.
unsigned char foldAscii(char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
}

}  // namespace

bool equalsFoldedAscii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    }
    return true;
}

bool isPackageName(std::string_view name) noexcept {
    for (auto e : kPackageEndings) {
        // The strict comparison refuses a name that is only the ending: "a.app" passes, ".app"
        // does not.
        if (e.size() < name.size() && equalsFoldedAscii(name.substr(name.size() - e.size()), e)) {
            return true;
        }
    }
    return false;
}

bool isPackageDir(std::string_view dir, std::string_view name) noexcept {
    if (!isPackageName(name)) return false;
    // Linux has no bundles, and ordinary folders carry these endings (test
    // data named "issue123.pkg", "ssh.key" folders): a folder is a package only
    // when it holds what that kind of bundle always holds.
    std::string_view ending = name.substr(name.rfind('.'));
    for (const BundleMarker& m : kBundleMarkers) {
        if (!equalsFoldedAscii(ending, m.ending)) continue;
        char buf[tarnix::kPathMax + 1];
        // The root already ends in a slash: "/" and "a.app" give "/a.app/Contents", 15 bytes.
        const std::size_t sep = dir == "/" ? 0 : 1;
        const std::size_t len = dir.size() + sep + name.size() + 1 + m.entry.size();
        // A length equal to the buffer would leave no room for the closing NUL.
        if (len >= sizeof buf) return false;
        char* out = std::copy(dir.begin(), dir.end(), buf);
        if (sep) *out++ = '/';
        out = std::copy(name.begin(), name.end(), out);
        *out++ = '/';
        out = std::copy(m.entry.begin(), m.entry.end(), out);
        *out = '\0';
        struct stat st {};
        // lstat does not follow links, so a link in the marker's place does not count; the next
        // row is tried.
        if (::lstat(buf, &st) == 0 && (m.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
            return true;
        }
    }
    return false;
}

bool isPackageDir(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    // "/a.app" splits into "/" and "a.app", "/x/a.app" into "/x" and "a.app". A trailing slash
    // leaves an empty name, which is no package.
    return isPackageDir(slash == 0 ? path.substr(0, 1) : path.substr(0, slash),
                        path.substr(slash + 1));
}

}  // namespace tarnix::platform
