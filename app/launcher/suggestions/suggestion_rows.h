// The suggestion rows of files mode: rows built from the typed text that the
// panel shows above the file results, each with the action Return performs.
#pragma once

#include <array>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <QFuture>

#include "launcher/catalogue/app_catalog.h"
#include "launcher/launcher_row.h"
#include "launcher/launcher_sources.h"
#include "launcher/suggestions/command_candidates.h"
#include "launcher/suggestions/suggestion_candidates.h"
#include "launcher/system/settings_panes.h"
#include "settings/settings.h"

namespace tarnix::launcher {

// Everything the suggestion rows read besides the typed text. The panel
// fills it on every keystroke from the live stores; the rows stay a pure
// function of the text and this record. The spans and pointers are borrowed
// for the one call.
class SuggestionCandidateCache;

struct SuggestionContext {
    std::span<const AppCatalog::App> apps;  // the catalogue, in its order
    std::uint64_t appsGeneration = 0;       // changes whenever `apps` does
    std::span<const SettingsPane> panes;    // the desktop's settings panes
    // The catalogue paths of the applications that have a window now.
    const std::unordered_set<std::string>* runningPaths = nullptr;
    // The window layouts' switch, the search switches, the assistant and the
    // enabled plug-ins in registry order.
    CommandContext commands;
    const UseCounts* uses = nullptr;
    std::span<const settings::Snippet> snippets;
    // The calendar, reminder and contact rows (reads start off the main thread).
    PimSource* pim = nullptr;
    const ReviewSource* review = nullptr;
    std::optional<std::string> repoRoot;  // the panel's current-context folder
    const PhotoQuestionSource* photos = nullptr;
    // Where the prepared candidates are kept between keystrokes; none: they
    // are prepared for this call alone.
    SuggestionCandidateCache* cache = nullptr;
};

// The candidates of the last context with their texts folded, kept while
// their sources stay the same, so a keystroke only scores them. The
// catalogue's part (applications, panes, system actions) is kept apart from
// the commands', which follow the panel's state (the window it came from):
// a change there must not fold the whole catalogue again. Main thread.
class SuggestionCandidateCache {
  public:
    SuggestionCandidateCache() = default;
    SuggestionCandidateCache(const SuggestionCandidateCache&) = delete;
    SuggestionCandidateCache& operator=(const SuggestionCandidateCache&) = delete;
    ~SuggestionCandidateCache();

    // The catalogue's part, then the commands'.
    std::array<const PreparedCandidates*, 2> candidates(const SuggestionContext& context);
    // Folds the catalogue's part of `context` on a worker thread (copies of
    // the applications and panes; the first call also loads the calculator's
    // and the quick commands' locale data there), so the keystroke that
    // needs it only takes the result: at start and after the catalogue
    // changed, the first keystroke costs what the others do. A context whose
    // catalogue changed again meanwhile folds its own; the result is dropped.
    void prepareAhead(const SuggestionContext& context);

  private:
    struct CatalogueKey {
        const AppCatalog::App* apps = nullptr;
        std::size_t appCount = 0;
        std::uint64_t appsGeneration = 0;
        const SettingsPane* panes = nullptr;
        std::size_t paneCount = 0;
        bool operator==(const CatalogueKey&) const = default;
    };
    static CatalogueKey keyOf(const SuggestionContext& context);
    std::optional<CatalogueKey> catalogueKey_;
    PreparedCandidates catalogue_;
    struct Ahead {
        CatalogueKey key;
        QFuture<PreparedCandidates> result;
    };
    std::optional<Ahead> ahead_;
    bool librariesLoaded_ = false;
    std::optional<CommandContext> commandsKey_;
    PreparedCandidates commands_;
};

struct Suggestions {
    // The suggestion rows of a files-mode text, in display order: the
    // calculator's answer, the quick commands, the calendar, reminder and
    // contact rows, the review commands, the snippet keywords, the photo
    // question, then the best eight candidates. None for a text of white space.
    static std::vector<LauncherRow> rows(std::string_view text, const SuggestionContext& context);
    // The context from the live stores: the shared catalogue and the
    // desktop's panes, the applications running, the enabled plug-ins, the
    // search switches and snippets of the settings, the use counts and the
    // review commands. The window layouts and the assistant are off and no
    // folder is the context: only the panel knows those.
    static SuggestionContext liveContext(const settings::Settings& settings,
                                         const LauncherSources& sources);
    // The calculator's answer to a trimmed text that looks like arithmetic;
    // nothing for other texts and for failures (no error is shown here).
    static std::optional<LauncherRow> calculatorRow(std::string_view trimmed);
    // The snippets whose keyword begins with the text (at least two
    // characters, case-insensitive), only when one or two match.
    static std::vector<LauncherRow> snippetKeywordRows(std::string_view trimmed,
                                                       std::span<const settings::Snippet> snippets);
};

}  // namespace tarnix::launcher
