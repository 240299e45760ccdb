// The default index configuration and the rules for editing the list of
// indexed file extensions.
//
// An include list is a list of extension texts; the empty list means every
// file type. Entries may hold upper case, surrounding spaces or a leading dot
// (older files, other writers): every rule here compares normalised forms.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace tarnix::settings {

struct IndexDefaults {
    IndexDefaults() = delete;

    struct ExtensionGroup {
        std::string name;                     // shown in the settings window, the checkbox's id
        std::vector<std::string> extensions;  // lower case, no dots, display order
        bool includedInLegacyDefault;         // part of the default list of earlier versions
    };

    // One of the home folder's standard folders: its root id, its key in
    // user-dirs.dirs, and the folder name used when that file does not name it.
    struct UserFolder {
        const char* id;
        const char* xdgKey;
        const char* fallbackName;
    };

    // The folder of desktop entries that stands for the applications root.
    static constexpr const char* kApplicationsPath = "/usr/share/applications";
    static constexpr const char* kApplicationsRootId = "applications";

    // The eight groups in display order; no extension is in two groups.
    static const std::vector<ExtensionGroup>& extensionGroups();
    // All eight groups concatenated: 100 entries, "jpg" first, "sql" last.
    static std::vector<std::string> includeExtensions();
    // The seven groups of the earlier default, as it was before the camera
    // formats joined the Images group: 67 entries.
    static std::vector<std::string> legacyIncludeExtensions();
    // The Images group's formats that later versions added (AVIF and the
    // camera RAW formats), so that photo search reaches every picture it
    // looks for.
    static std::span<const char* const> addedPhotoExtensions();
    // The Source group (22 entries).
    static std::vector<std::string> sourceExtensions();
    // Empty: the default of Settings::excludeExtensions.
    static std::vector<std::string> excludeExtensions() { return {}; }
    // Empty: the include list the settings window stores for "Index all file types".
    static std::vector<std::string> explicitAllExtensions() { return {}; }

    static std::span<const UserFolder> userFolders();
    // The fallback names of userFolders(), in order.
    static std::vector<std::string> userFolderNames();

    // Surrounding Unicode white space and line breaks removed, Unicode
    // lower-cased, then one leading "." removed. May give the empty text.
    static std::string normalizedExtension(std::string_view text);

    // The standard folders of the current user's home folder that exist as
    // folders, then always the applications root.
    static std::vector<Settings::Root> folderRoots();
    // The same for the given home and XDG configuration folders.
    static std::vector<Settings::Root> folderRoots(std::string_view home,
                                                   std::string_view configHome);

    // The include list after turning on `add` and off `remove` (extensions or
    // whole groups). Editing the empty list starts from the full default list;
    // an edit that would leave no type at all changes nothing.
    static std::vector<std::string> includeExtensions(std::span<const std::string> current,
                                                      std::span<const std::string> add,
                                                      std::span<const std::string> remove);
    // The Source group's missing extensions appended to a non-empty list.
    static std::vector<std::string> unionSourceExtensions(std::vector<std::string> list);
    // The upgrade of a list from before the camera formats joined: a
    // non-empty list that still holds some of the Images group gains the
    // added formats; one without any image type (the group turned off) and
    // the empty list (every type) stay as they are.
    static std::vector<std::string> withPhotoExtensions(std::vector<std::string> list);
    // The upgrade of an old default list: the Source group added when the list
    // holds exactly the earlier default's extensions, else the list unchanged.
    static std::vector<std::string> migratedIncludeExtensions(std::vector<std::string> list);
};

}  // namespace tarnix::settings
