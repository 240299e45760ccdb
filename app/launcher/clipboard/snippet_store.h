// Snippets: texts stored under a short keyword in the settings record,
// searched by the snippets mode, changed by the settings window, and
// expanded with their placeholders when inserted.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_sources.h"
#include "settings/settings.h"

namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::launcher {

class SnippetStore final : public SnippetSearch {
  public:
    explicit SnippetStore(settings::SettingsStore& store) : store_(store) {}

    // Keyword prefixes first, then keyword, title or expansion containing
    // the query; each group in stored order. A blank query lists all.
    std::vector<settings::Snippet> search(std::string_view query) const override;
    std::optional<settings::Snippet> snippet(const settings::Uuid& id) const;
    void add(std::string keyword, std::string expansion);
    void update(const settings::Snippet& snippet);
    void remove(const settings::Uuid& id);

    // The values of the placeholders that come from outside the snippet;
    // each one absent is read live by the caller before expanding.
    struct Context {
        std::chrono::system_clock::time_point now;
        std::string timeZone;          // an IANA id; empty: the system's
        std::string clipboard;         // "{clipboard}"
        std::string clipboardHistory;  // "{clipboard:1}": the newest history entry
        std::optional<settings::Uuid> uuid;
    };
    // Replaces "{date}", "{time}", "{isodate}", "{uuid}", "{clipboard:1}" and
    // "{clipboard}", in that order, each with one value for all its places.
    // A step that would make the text longer than kMaxExpansionBytes leaves
    // its placeholder as typed: the clipboard's texts come from other
    // programs, and a history entry of many "{clipboard}" filled with a long
    // clipboard would otherwise take more memory than there is.
    static constexpr std::size_t kMaxExpansionBytes = 32u << 20;
    static std::string expand(const settings::Snippet& snippet, const Context& context);

  private:
    settings::SettingsStore& store_;
};

}  // namespace tarnix::launcher
