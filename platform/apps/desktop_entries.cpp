/*
 * Walks application folders and turns each desktop file into a DesktopEntry. scanDesktopEntries()
 * lists a folder with listFolder(), claims each id in a set shared across folders, and passes the
 * file to describe(), which decides whether it is offered. describe() reads the same key file in
 * two ways: through GDesktopAppInfo for localized values and visibility, and directly for the
 * untranslated ones. Failures end in a skipped file or folder, never in an error to the caller.
 */
#include "platform/apps/desktop_entries.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace tarnix::platform {

namespace {

// The deleters let unique_ptr release GLib's objects and strings on every early return; unique_ptr
// does not call them for null.
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct KeyFileFree {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
struct GFree {
    void operator()(gchar* s) const { g_free(s); }
};
struct StrvFree {
    void operator()(gchar** v) const { g_strfreev(v); }
};

constexpr const char* kGroup = "Desktop Entry";

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// Asks for the key without a locale, which gives the untranslated value; a missing key gives an
// empty string.
std::string rawString(GKeyFile* file, const char* key) {
    std::unique_ptr<gchar, GFree> value(g_key_file_get_string(file, kGroup, key, nullptr));
    return text(value.get());
}

std::vector<std::string> rawList(GKeyFile* file, const char* key) {
    std::unique_ptr<gchar*, StrvFree> values(
        g_key_file_get_string_list(file, kGroup, key, nullptr, nullptr));
    std::vector<std::string> out;
    for (gchar** v = values.get(); v && *v; ++v) out.emplace_back(*v);
    return out;
}

struct Found {
    std::string path;
    std::string id;
};

// The .desktop files below one folder with their ids (the path below the
// folder with "/" turned into "-"), sorted by path for a stable order.
std::vector<Found> listFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<Found> out;
    std::error_code ec;
    // With an error code the constructor does not throw; a folder that is missing or cannot be
    // opened yields an empty list.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.empty() || name.front() == '.') {
            // Skipping a hidden folder's name is not enough, since the iterator would still
            // descend into it.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (p.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
        std::string id = p.lexically_relative(folder).string();
        std::replace(id.begin(), id.end(), '/', '-');
        out.push_back({p.string(), std::move(id)});
    }
    // Directory iteration has no defined order. Sorting also settles which file wins when two in
    // one folder get the same id, as "a/b.desktop" and "a-b.desktop" do.
    std::sort(out.begin(), out.end(),
              [](const Found& a, const Found& b) { return a.path < b.path; });
    return out;
}

std::optional<DesktopEntry> describe(const std::string& path, std::string id) {
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    // Without KEEP_TRANSLATIONS GLib retains only the translations for the current languages. The
    // loaded file serves both GIO and the raw reads below.
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        return std::nullopt;
    // GIO refuses entries that are not applications or whose TryExec is missing.
    std::unique_ptr<GDesktopAppInfo, GObjectUnref> info(
        g_desktop_app_info_new_from_keyfile(file.get()));
    if (!info) return std::nullopt;
    if (g_desktop_app_info_get_is_hidden(info.get()) ||
        !g_app_info_should_show(G_APP_INFO(info.get())))
        return std::nullopt;
    DesktopEntry entry;
    entry.path = path;
    entry.id = std::move(id);
    entry.name = text(g_app_info_get_name(G_APP_INFO(info.get())));
    if (entry.name.empty()) return std::nullopt;

    // The order matters, because the duplicate check below keeps the first occurrence and callers
    // receive the keywords in this order.
    std::vector<std::string> names;
    names.push_back(rawString(file.get(), "Name"));
    names.push_back(text(g_desktop_app_info_get_generic_name(info.get())));
    names.push_back(rawString(file.get(), "GenericName"));
    for (const char* const* k = g_desktop_app_info_get_keywords(info.get()); k && *k; ++k)
        names.emplace_back(*k);
    for (std::string& k : rawList(file.get(), "Keywords")) names.push_back(std::move(k));
    std::string base = std::filesystem::path(path).stem().string();
    names.push_back(std::move(base));
    std::set<std::string> seen;
    for (std::string& n : names) {
        // insert runs only for a name that is neither empty nor the display name. With no
        // translation, Name and GenericName each arrive twice; the raw Name equals entry.name and
        // is dropped, and the second GenericName fails the insert.
        if (n.empty() || n == entry.name || !seen.insert(n).second) continue;
        entry.keywords.push_back(std::move(n));
    }
    entry.icon = rawString(file.get(), "Icon");
    entry.startupWmClass = text(g_desktop_app_info_get_startup_wm_class(info.get()));
    // "/usr/bin/xterm" is reduced to "xterm".
    if (!g_desktop_app_info_get_boolean(info.get(), "Terminal"))
        entry.executable =
            std::filesystem::path(text(g_app_info_get_executable(G_APP_INFO(info.get()))))
                .filename()
                .string();
    return entry;
}

}  // namespace

std::optional<DesktopEntry> describeDesktopEntry(const std::string& path) {
    // With no scan folder to measure from, the id is the bare file name: "kde/editor.desktop"
    // gives "editor.desktop" here but "kde-editor.desktop" in a scan.
    return describe(path, std::filesystem::path(path).filename().string());
}

std::vector<DesktopEntry> scanDesktopEntries(const std::vector<std::string>& folders) {
    std::vector<DesktopEntry> out;
    std::set<std::string> ids;
    for (const std::string& folder : folders) {
        for (Found& found : listFolder(folder)) {
            // The id is claimed before the entry is described, so an entry that describe() rejects
            // still hides later ones. insert copies the id, which leaves it free to be moved on
            // the next line.
            if (!ids.insert(found.id).second) continue;
            if (std::optional<DesktopEntry> entry = describe(found.path, std::move(found.id)))
                out.push_back(std::move(*entry));
        }
    }
    return out;
}

}  // namespace tarnix::platform
