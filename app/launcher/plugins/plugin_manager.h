// Local plug-ins: folders holding a "manifest.json" and a program, from the
// built-in folder beside the installed program and from "plugins" in the
// application folder. The registry loads and vets them, keeps which are
// enabled, and runs one with the selected paths and the typed query (the
// user types ">" and its prefix).
//
// A plug-in is a program of the user's that Tarnix starts, so vetting is
// strict: the program and every folder up to the plug-ins folder belong to
// the user (or root) and nobody else may write them, a symbolic link is
// judged by what it points to, and the program is run from the descriptor
// that was checked. Enabling binds to a digest of the manifest and the
// program: a plug-in changed on disk is disabled until enabled again.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QObject>
#include <QSettings>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/fsutil.h"
#include "launcher/launcher_actions.h"
#include "launcher/launcher_sources.h"
#include "platform/process/bounded_run.h"

namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::launcher {

// The decoded "manifest.json".
struct PluginManifest {
    enum class InputMode { argv, stdin_, both };

    std::string name;
    std::string prefix;
    std::optional<std::string> description;
    std::string executable;  // relative to the plug-in folder
    std::optional<InputMode> input;
    std::optional<double> timeout;  // seconds

    bool operator==(const PluginManifest&) const = default;
};

struct Plugin {
    PluginManifest manifest;
    std::string directory;  // the plug-in folder; also its entry in enabledPlugins
    bool isBuiltIn = false;
    // Digest of the manifest and the program as loaded; what enabling binds to.
    std::string digest;

    const std::string& id() const { return directory; }
    bool operator==(const Plugin&) const = default;
};

struct PluginLoadError {
    enum class Kind {
        badManifest,
        missingExecutable,
        notExecutable,
        unsafePermissions,
        duplicatePrefix,
        noManifest
    };
    Kind kind = Kind::noManifest;
    std::string detail;

    std::string message() const;
    bool operator==(const PluginLoadError&) const = default;
};

struct PluginFailure {
    std::string directory;
    PluginLoadError error;
};

// Largest manifest read, in bytes; a larger one is invalid.
inline constexpr std::size_t kMaxManifestBytes = 65536;

// Decodes manifest text; the error is badManifest with the decoder's detail.
std::variant<PluginManifest, PluginLoadError> decodeManifest(std::string_view text);

// Digests already computed, by manifest text and the program's identity and
// times, so an unchanged plug-in is not read again.
using PluginDigestCache = std::map<std::string, std::string>;

// A program that passed vetting, opened: run it from `program`.
struct VettedProgram {
    Fd program;
    Fd folder;  // the plug-in folder, to run in
};

// Vets the program `executable` of the plug-in folder `directory` under the
// plug-ins folder `root`. The error is missingExecutable, notExecutable
// (with `executable` as its detail) or unsafePermissions (its detail names
// what failed and why: the program or a folder, another owner, writable by
// others, not a regular file). Owners other than `user` and root are
// refused, unless `user` is root.
std::variant<VettedProgram, PluginLoadError> vetProgram(const std::string& root,
                                                        const std::string& directory,
                                                        const std::string& executable,
                                                        uid_t user = ::getuid());

// A manifest's time limit: 10 s when absent, kept within 1 to 30 s.
std::chrono::milliseconds pluginTimeLimit(std::optional<double> seconds);
// What a finished run shows: its trimmed output, or a status text.
LauncherOutcome pluginOutcome(const std::string& name, const platform::BoundedRunResult& result);

class PluginManager final : public QObject, public PluginSource, public PluginRuns {
    Q_OBJECT
  public:
    struct Options {
        settings::SettingsStore* store = nullptr;  // required: enabledPlugins
        QSettings* defaults = nullptr;             // required: the digests enabling binds to
        std::optional<std::string> builtInFolder;  // none: no built-in plug-ins
        std::string userFolder;                    // appSupportDir + "/plugins"
        uid_t user = ::getuid();                   // whose plug-ins may run
    };
    explicit PluginManager(Options options, QObject* parent = nullptr);
    ~PluginManager() override;

    // The folder of the built-in plug-ins beside the installed program, when
    // something is there.
    static std::optional<std::string> builtInPluginsDirectory();

    // Rescans both folders.
    void reload();
    // Reads and vets one plug-in folder under the plug-ins folder `root`.
    static std::variant<Plugin, PluginLoadError> load(const std::string& root,
                                                      const std::string& directory, bool isBuiltIn,
                                                      uid_t user = ::getuid(),
                                                      PluginDigestCache* cache = nullptr);

    const std::vector<Plugin>& plugins() const { return plugins_; }
    const std::vector<PluginFailure>& failures() const { return failures_; }
    // Enabled: listed in enabledPlugins with the digest it has now.
    bool isEnabled(const Plugin& plugin) const;
    // Listed in enabledPlugins, but changed since it was enabled.
    bool changedSinceEnabled(const Plugin& plugin) const;
    void setEnabled(const Plugin& plugin, bool enabled);
    std::optional<Plugin> pluginForPrefix(std::string_view prefix) const;

    // PluginSource
    QSet<QString> enabledPrefixes() const override;
    std::optional<PluginInfo> plugin(std::string_view prefix) const override;
    std::vector<PluginCommand> enabledCommands() const override;

    // PluginRuns: runs on a worker, answers on the main thread; one run per
    // plug-in at a time.
    std::optional<std::string> pluginName(const std::string& prefix) const override;
    void run(const std::string& prefix, const std::string& query,
             const std::vector<std::string>& paths,
             std::function<void(LauncherOutcome)> done) override;

  Q_SIGNALS:
    void pluginsChanged();

  private:
    struct Running;
    std::map<std::string, std::string> storedDigests() const;
    std::string rootOf(const Plugin& plugin) const;

    Options options_;
    std::vector<Plugin> plugins_;
    std::vector<PluginFailure> failures_;
    std::map<std::string, std::unique_ptr<Running>> running_;  // by plug-in folder
    PluginDigestCache digests_;
};

}  // namespace tarnix::launcher
