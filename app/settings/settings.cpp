/*
 * Maps the assistant's mode and local runtime to the strings stored for them and back, and fills a
 * new Settings with its default exclusion and extension lists. Reading an unknown string gives
 * nullopt, so the caller decides what to fall back to.
 */
#include "settings/settings.h"

#include "settings/index_defaults.h"

namespace tarnix::settings {

const char* rawValue(AssistMode m) noexcept {
    return m == AssistMode::local ? "local" : "cloud";
}

std::optional<AssistMode> assistModeFromRaw(std::string_view raw) noexcept {
    if (raw == "local") return AssistMode::local;
    if (raw == "cloud") return AssistMode::cloud;
    return std::nullopt;
}

const char* rawValue(AssistSettings::LocalRuntime r) noexcept {
    switch (r) {
        case AssistSettings::LocalRuntime::onDevice:
            // The stored string differs from the enumerator's name; changing it would make files
            // already written unreadable for this runtime.
            return "apple";
        case AssistSettings::LocalRuntime::ollama:
            return "ollama";
        case AssistSettings::LocalRuntime::openAICompatible:
            return "openAICompatible";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "ollama";
}

std::optional<AssistSettings::LocalRuntime> localRuntimeFromRaw(std::string_view raw) noexcept {
    // Compares against rawValue, so each spelling is kept in one place; a runtime absent from
    // kAllLocalRuntimes would be written but not read back.
    for (AssistSettings::LocalRuntime r : kAllLocalRuntimes)
        if (raw == rawValue(r)) return r;
    return std::nullopt;
}

Settings::Settings()
    : excludeNames(defaultExcludeNames()),
      excludePaths(defaultExcludePaths()),
      includeExtensions(IndexDefaults::includeExtensions()),
      excludeExtensions(IndexDefaults::excludeExtensions()) {}

std::vector<std::string> Settings::defaultExcludeNames() {
    return {"node_modules", ".git", "DerivedData", "target", "Caches"};
}

std::vector<std::string> Settings::defaultExcludePaths() {
    // System folders first, then the home folder's caches and application data.
    return {"/usr",
            "/bin",
            "/sbin",
            "/lib",
            "/lib64",
            "/boot",
            "/proc",
            "/sys",
            "/dev",
            "/run",
            "/var",
            "/opt",
            "/snap",
            "~/.cache",
            "~/.var/app",
            "~/.local/share/Trash",
            "~/.local/share/Tarnix"};
}

}  // namespace tarnix::settings
