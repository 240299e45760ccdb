/*
 * Finds the applications for a file and starts them through GIO. Each look-up first gets a content
 * type from contentType(), then asks GIO for the applications registered for it, and copies what
 * it needs into plain structs, so no GIO object leaves this code. AppEntry results carry an id
 * that launch() resolves again, while a DefaultProgram carries an executable that
 * startProgramWithFile() builds a new command line from. Failures come back as an empty list, no
 * value or false; GIO's error details are freed, not passed on.
 */
#include "platform/apps/open_with.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace tarnix::platform {

namespace {

struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using GString_ = std::unique_ptr<gchar, GFree>;

// The file's content type from its kind and name: "inode/directory" for a
// folder, else GIO's guess from the name (the file is not read).
GString_ contentType(const std::string& path) {
    // Making a GFile does no I/O; the query below does. It fails for a path that does not exist,
    // and the type then comes from the name alone, so "notes.txt" still gets a text type.
    std::unique_ptr<GFile, Unref> file(g_file_new_for_path(path.c_str()));
    std::unique_ptr<GFileInfo, Unref> info(
        g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE,
                          G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (info) {
        if (const char* type = g_file_info_get_attribute_string(
                info.get(), G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE))
            return GString_(g_strdup(type));
    }
    gboolean uncertain = FALSE;
    return GString_(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
}

// The strings and the icon belong to app, so they are copied; the caller may release app
// afterwards. An icon that is not a themed one, such as an image file, leaves iconName empty.
AppEntry entryOf(GAppInfo* app) {
    AppEntry out;
    if (const char* id = g_app_info_get_id(app)) out.id = id;
    if (const char* name = g_app_info_get_display_name(app)) out.name = name;
    if (GIcon* icon = g_app_info_get_icon(app); icon && G_IS_THEMED_ICON(icon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        if (names && names[0]) out.iconName = names[0];
    }
    return out;
}

}  // namespace

std::vector<AppEntry> GioOpenWith::appsFor(const std::string& path) {
    std::vector<AppEntry> out;
    const GString_ type = contentType(path);
    if (!type) return out;
    GList* all = g_app_info_get_all_for_type(type.get());
    for (GList* l = all; l != nullptr; l = l->next) {
        AppEntry entry = entryOf(G_APP_INFO(l->data));
        // Entries without an id cannot be launched again by id.
        if (!entry.id.empty()) out.push_back(std::move(entry));
    }
    // The list owns a reference to each application, so both are released here, after the entries
    // have been copied.
    g_list_free_full(all, g_object_unref);
    return out;
}

std::optional<AppEntry> GioOpenWith::defaultFor(const std::string& path) {
    const GString_ type = contentType(path);
    if (!type) return std::nullopt;
    std::unique_ptr<GAppInfo, Unref> app(g_app_info_get_default_for_type(type.get(), FALSE));
    if (!app) return std::nullopt;
    AppEntry entry = entryOf(app.get());
    // As in appsFor(), an application without an id is not offered, because launch() would have
    // nothing to find it by.
    if (entry.id.empty()) return std::nullopt;
    return entry;
}

bool GioOpenWith::launch(const std::string& appId, const std::string& path) {
    // The id is resolved afresh, so an application removed since it was listed gives null and the
    // launch reports false.
    std::unique_ptr<GDesktopAppInfo, Unref> app(g_desktop_app_info_new(appId.c_str()));
    if (!app) return false;
    std::unique_ptr<GFile, Unref> file(g_file_new_for_path(path.c_str()));
    // A one-element list on the stack. The file stays owned by the unique_ptr, so the list must
    // not be freed with GLib's functions.
    GList files{file.get(), nullptr, nullptr};
    GError* error = nullptr;
    // TRUE means that GIO started the launch; it says nothing about how the program later ends.
    const gboolean ok = g_app_info_launch(G_APP_INFO(app.get()), &files, nullptr, &error);
    if (error) g_error_free(error);
    return ok == TRUE;
}

std::optional<DefaultProgram> defaultProgramFor(const std::string& path) {
    const GString_ type = contentType(path);
    if (!type) return std::nullopt;
    std::unique_ptr<GAppInfo, Unref> app(g_app_info_get_default_for_type(type.get(), FALSE));
    if (!app) return std::nullopt;
    const char* executable = g_app_info_get_executable(app.get());
    // An empty executable is refused here, since startProgramWithFile() needs a program as its
    // first word.
    if (!executable || !*executable) return std::nullopt;
    DefaultProgram out;
    if (const char* name = g_app_info_get_display_name(app.get())) out.name = name;
    out.executable = executable;
    // The Terminal key exists only on desktop entries, so the type is checked before the cast;
    // other kinds of GAppInfo count as not needing a terminal.
    out.terminal = G_IS_DESKTOP_APP_INFO(app.get()) &&
                   g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app.get()), "Terminal");
    return out;
}

bool startProgramWithFile(const DefaultProgram& program, const std::vector<std::string>& arguments,
                          const std::string& path) {
    // A command line GIO parses as a shell would and runs without a shell;
    // every word is quoted, and "%" doubled so no word reads as a field
    // code. GIO appends the file ("%f") itself.
    auto word = [](const std::string& w) {
        std::string escaped;
        // "50% off" becomes "50%% off" and is then quoted into one word; GIO's expansion turns
        // "%%" back into "%". Doubling comes first so that quoting sees the final text.
        for (const char c : w) escaped += c == '%' ? std::string("%%") : std::string(1, c);
        const GString_ quoted(g_shell_quote(escaped.c_str()));
        return std::string(quoted.get());
    };
    std::string commandLine = word(program.executable);
    for (const std::string& a : arguments) commandLine += " " + word(a);
    GError* error = nullptr;
    // The name is passed as null when empty, which lets GIO choose one from the command line.
    std::unique_ptr<GAppInfo, Unref> app(g_app_info_create_from_commandline(
        commandLine.c_str(), program.name.empty() ? nullptr : program.name.c_str(),
        program.terminal ? G_APP_INFO_CREATE_NEEDS_TERMINAL : G_APP_INFO_CREATE_NONE, &error));
    if (error) g_error_free(error);
    if (!app) return false;
    std::unique_ptr<GFile, Unref> file(g_file_new_for_path(path.c_str()));
    GList files{file.get(), nullptr, nullptr};
    // The pointer may still hold the address freed above, and GLib requires a null error on entry.
    error = nullptr;
    const gboolean ok = g_app_info_launch(app.get(), &files, nullptr, &error);
    if (error) g_error_free(error);
    return ok == TRUE;
}

bool openInTextEditor(const std::string& path) {
    // The editor is the default for plain text whatever the type of path, so a script or a
    // configuration file opens as text rather than in its own application.
    std::unique_ptr<GAppInfo, Unref> app(g_app_info_get_default_for_type("text/plain", FALSE));
    if (!app) return false;
    std::unique_ptr<GFile, Unref> file(g_file_new_for_path(path.c_str()));
    GList files{file.get(), nullptr, nullptr};
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch(app.get(), &files, nullptr, &error);
    if (error) g_error_free(error);
    return ok == TRUE;
}

}  // namespace tarnix::platform
