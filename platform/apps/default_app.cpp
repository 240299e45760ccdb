/*
 * Guesses a content type from a path and copies the default application's name and icon out of
 * GIO's object before releasing it. A missing type, application or name gives no result, while a
 * missing icon only leaves iconName empty. The warm-up thread is detached, so nothing waits for
 * it.
 */
#include "platform/apps/default_app.h"

#include <gio/gio.h>

#include <thread>

namespace tarnix::platform {

std::optional<DefaultApp> defaultAppForFile(const std::string& path) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    if (!type) return std::nullopt;
    GAppInfo* app = g_app_info_get_default_for_type(type, FALSE);
    g_free(type);
    if (!app) return std::nullopt;
    DefaultApp out;
    if (const char* name = g_app_info_get_display_name(app)) out.name = name;
    if (GIcon* icon = g_app_info_get_icon(app); icon && G_IS_THEMED_ICON(icon)) {
        // The names run from the preferred one to its fallbacks; only the first is kept.
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        if (names && names[0]) out.iconName = names[0];
    }
    g_object_unref(app);
    if (out.name.empty()) return std::nullopt;
    return out;
}

void warmUpDefaultApps() {
    std::thread([] {
        GList* all = g_app_info_get_all();
        g_list_free_full(all, g_object_unref);
    }).detach();
}

}  // namespace tarnix::platform
