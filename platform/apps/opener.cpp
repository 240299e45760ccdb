/*
 * Turns a path, a URL or a desktop entry file into a GIO launch and hands back GIO's answer as a
 * bool or an error text. Paths become file URIs first, so paths and URLs end in the same
 * default-handler launch, while a desktop entry is loaded and launched directly, without files.
 */
#include "platform/apps/opener.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <memory>

namespace tarnix::platform {

namespace {

struct GErrorFree {
    // unique_ptr skips its deleter for null, so g_error_free is not called when no error was set.
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct GFree {
    void operator()(gchar* s) const { g_free(s); }
};

bool launchDefault(const char* uri) {
    GError* raw = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    return ok && !error;
}

}  // namespace

bool GioOpener::openPath(const std::string& path) {
    // GIO accepts a URI of a missing file and fails later, out of sight.
    struct stat st {};
    // stat follows symbolic links, so a dangling link is refused like a missing path.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
    std::unique_ptr<gchar, GFree> uri(g_file_get_uri(file.get()));
    return uri && launchDefault(uri.get());
}

bool GioOpener::openUrl(const std::string& url) {
    // Text without a scheme, such as "example.org/a", gives null and is never launched.
    std::unique_ptr<gchar, GFree> scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme) return false;
    return launchDefault(url.c_str());
}

std::optional<std::string> GioOpener::launchApplication(const std::string& desktopFile) {
    std::unique_ptr<GDesktopAppInfo, GObjectUnref> app(
        g_desktop_app_info_new_from_filename(desktopFile.c_str()));
    if (!app) return "The application could not be found.";
    GError* raw = nullptr;
    const gboolean ok = g_app_info_launch(G_APP_INFO(app.get()), nullptr, nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (ok && !error) return std::nullopt;
    return error && error->message ? std::string(error->message)
                                   : std::string("The application could not be opened.");
}

}  // namespace tarnix::platform
