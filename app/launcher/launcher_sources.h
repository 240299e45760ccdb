// What the launcher modes read from the stores and services that fill them:
// the clipboard history, snippet search, the window list and the plug-in
// registry. Each is a narrow read-only interface its own module implements;
// the mode rows take whichever exist and treat a missing one as holding
// nothing. Every call runs on the main thread on each keystroke, so an
// implementation answers from what it already holds and never blocks.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QSet>
#include <QString>

#include "launcher/launcher_row.h"
#include "settings/settings.h"

namespace tarnix::launcher {

// A text that the copies of a record share: a history of long texts is
// not copied at every keystroke or save. It reads as the std::string it holds.
class SharedText {
  public:
    SharedText() : text_(empty()) {}
    SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}
    operator const std::string&() const { return *text_; }
    const std::string& str() const { return *text_; }
    bool operator==(const SharedText& other) const {
        return text_ == other.text_ || *text_ == *other.text_;
    }
    bool operator==(const std::string& other) const { return *text_ == other; }
    bool operator==(const char* other) const { return *text_ == other; }

  private:
    static const std::shared_ptr<const std::string>& empty() {
        static const auto none = std::make_shared<const std::string>();
        return none;
    }
    std::shared_ptr<const std::string> text_;
};

// One remembered text of the clipboard history.
struct ClipboardEntry {
    settings::Uuid id;
    SharedText text;
    std::chrono::system_clock::time_point copiedAt;
    bool pinned = false;
    std::optional<std::string> sourceApp;  // name of the application it was copied from
};

class ClipboardSource {
  public:
    virtual ~ClipboardSource() = default;
    // The entries matching the query, in the order to show.
    virtual std::vector<ClipboardEntry> matching(std::string_view query) const = 0;
};

class SnippetSearch {
  public:
    virtual ~SnippetSearch() = default;
    // The snippets matching the query, in the order to show.
    virtual std::vector<settings::Snippet> search(std::string_view query) const = 0;
};

class WindowSource {
  public:
    virtual ~WindowSource() = default;
    // The rows of the on-screen windows matching the query, best first, from
    // the window list the switcher keeps current.
    virtual std::vector<LauncherRow> matchingRows(std::string_view query) const = 0;
};

// An enabled plug-in as its manifest describes it.
struct PluginInfo {
    std::string name;
    std::optional<std::string> description;
    std::string directory;  // the plug-in's folder
};

// An enabled plug-in as a command of the launcher: its name and prefix.
struct PluginCommand {
    std::string name;
    std::string prefix;
    bool operator==(const PluginCommand&) const = default;
};

class PluginSource {
  public:
    virtual ~PluginSource() = default;
    // The lower-case prefixes of the enabled plug-ins.
    virtual QSet<QString> enabledPrefixes() const = 0;
    virtual std::optional<PluginInfo> plugin(std::string_view prefix) const = 0;
    // The enabled plug-ins in the registry's order.
    virtual std::vector<PluginCommand> enabledCommands() const = 0;
};

// The rows that files-mode command words ("todos", "errors", a typed
// "file:line:column") add to the suggestions; the project folder is the
// panel's current context.
class ReviewSource {
  public:
    virtual ~ReviewSource() = default;
    virtual std::vector<LauncherRow> rows(std::string_view trimmedQuery,
                                          const std::optional<std::string>& repoRoot) const = 0;
};

// How often the user performed each suggestion row (by row id), which lifts
// the rows they keep choosing.
class UseCounts {
  public:
    virtual ~UseCounts() = default;
    virtual int uses(const std::string& rowId) const = 0;
    // Every recorded count at once, for ranking a keystroke's candidates.
    virtual std::unordered_map<std::string, int> allUses() const = 0;
};

// The installed applications that have a window now, as the paths of their
// catalogue entries. Answered from memory: the window list behind it is read
// off the main thread.
class RunningApps {
  public:
    virtual ~RunningApps() = default;
    virtual const std::unordered_set<std::string>& runningPaths() const = 0;
};

// The calendar, reminder and contact rows of a trimmed files-mode text
// (none for any other text), from what was last read of the desktop's
// calendar service; a missing or old read is started, not waited for.
class PimSource {
  public:
    virtual ~PimSource() = default;
    virtual std::vector<LauncherRow> rows(std::string_view trimmedQuery) = 0;
};

// The photo question row of a trimmed files-mode text, which puts the
// question's canonical text into the field; none for a text that is no photo
// question. The photo search fills it.
class PhotoQuestionSource {
  public:
    virtual ~PhotoQuestionSource() = default;
    virtual std::optional<LauncherRow> questionRow(std::string_view trimmedQuery) const = 0;
};

// The sources the panel has; any may be absent.
struct LauncherSources {
    const ClipboardSource* clipboard = nullptr;
    const SnippetSearch* snippets = nullptr;
    const WindowSource* windows = nullptr;
    const PluginSource* plugins = nullptr;
    const ReviewSource* review = nullptr;
    const UseCounts* uses = nullptr;
    const RunningApps* running = nullptr;
    PimSource* pim = nullptr;
    const PhotoQuestionSource* photos = nullptr;

    QSet<QString> pluginPrefixes() const {
        return plugins ? plugins->enabledPrefixes() : QSet<QString>();
    }
};

}  // namespace tarnix::launcher
