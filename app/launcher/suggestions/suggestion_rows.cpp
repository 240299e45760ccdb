/*
 * Builds the rows for a typed text by asking each source in a fixed order and appending its
 * answers, then fills the last places from the ranked candidates. SuggestionCandidateCache keeps
 * those candidates between keystrokes in two parts, each with a key of its own. prepareAhead() can
 * start the catalogue's part on a worker, and candidates() takes that result if its key still
 * fits. liveContext() gathers from the stores the record that rows() reads.
 */
#include "launcher/suggestions/suggestion_rows.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include "launcher/calculator/calculator.h"
#include "launcher/launcher_mode.h"
#include "launcher/launcher_results.h"
#include "launcher/quick/quick_commands.h"
#include "launcher/suggestions/suggestion_candidates.h"

namespace tarnix::launcher {

namespace {

constexpr std::size_t kShownCandidates = 8;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The characters of a text as a reader counts them (grapheme clusters).
int characters(const QString& text) {
    // The finder starts at position 0 and each call moves to the next boundary, so the number of
    // moves is the number of clusters. An "e" followed by a combining accent counts as one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

void append(std::vector<LauncherRow>& rows, std::vector<LauncherRow> more) {
    for (LauncherRow& row : more) rows.push_back(std::move(row));
}

}  // namespace

std::vector<LauncherRow> Suggestions::rows(std::string_view text,
                                           const SuggestionContext& context) {
    const std::string trimmed = trimBlank(qs(text)).toStdString();
    std::vector<LauncherRow> rows;
    if (trimmed.empty()) return rows;
    if (std::optional<LauncherRow> calc = calculatorRow(trimmed)) rows.push_back(std::move(*calc));
    append(rows, QuickCommands::rows(trimmed));
    if (context.pim) append(rows, context.pim->rows(trimmed));
    if (context.review) append(rows, context.review->rows(trimmed, context.repoRoot));
    append(rows, snippetKeywordRows(trimmed, context.snippets));
    if (context.photos)
        if (std::optional<LauncherRow> photo = context.photos->questionRow(trimmed))
            rows.push_back(std::move(*photo));
    // The applications, panes and system actions, then the layouts, the
    // program's own commands and the plug-ins.
    std::array<PreparedCandidates, 2> own;
    // Without a cache these point into `own`, which must therefore live until the ranking below is
    // done; with a cache both are replaced by pointers into it.
    std::array<const PreparedCandidates*, 2> parts{&own[0], &own[1]};
    if (context.cache) {
        parts = context.cache->candidates(context);
    } else {
        own[0] = prepareCandidates(catalogueCandidates(context.apps, context.panes));
        own[1] = prepareCandidates(commandCandidates(context.commands));
    }
    // Both parts compete for the same eight places, so a command can push out a weaker application
    // and the other way round.
    for (LauncherRow& row : rankedCandidateRows(trimmed, parts, kShownCandidates, context.uses)) {
        // Running changes more often than the catalogue: asked of the shown rows only.
        if (context.runningPaths && row.id.starts_with("app:") && row.iconPath)
            row.isRunning = context.runningPaths->contains(*row.iconPath);
        rows.push_back(std::move(row));
    }
    return rows;
}

SuggestionCandidateCache::~SuggestionCandidateCache() {
    // The worker holds copies only; its answer is not waited for.
    if (ahead_) ahead_->result.cancel();
}

// Compares where the spans point and how long they are, not what they hold, which keeps the check
// cheap on every keystroke. A catalogue edited in place is noticed through appsGeneration alone.
SuggestionCandidateCache::CatalogueKey SuggestionCandidateCache::keyOf(
    const SuggestionContext& context) {
    return {context.apps.data(), context.apps.size(), context.appsGeneration, context.panes.data(),
            context.panes.size()};
}

void SuggestionCandidateCache::prepareAhead(const SuggestionContext& context) {
    const CatalogueKey key = keyOf(context);
    // Nothing to start when this catalogue is already kept or already being folded, so repeated
    // calls do not pile up workers.
    if (catalogueKey_ == key || (ahead_ && ahead_->key == key)) return;
    // exchange() returns the old value, so this is true only for the first call that gets past the
    // check above.
    const bool loadLibraries = !std::exchange(librariesLoaded_, true);
    // The worker gets its own copies because the context's spans are borrowed for this call only.
    // Assigning over an earlier Ahead drops its future, and that result is never read.
    ahead_ = Ahead{
        key, QtConcurrent::run([apps = std::vector(context.apps.begin(), context.apps.end()),
                                panes = std::vector(context.panes.begin(), context.panes.end()),
                                loadLibraries] {
            if (loadLibraries) {
                // The regular expressions, number rules, calendar and
                // time zone a first keystroke would otherwise load.
                Suggestions::calculatorRow("1/3");
                QuickCommands::rows("timer 5m");
            }
            return prepareCandidates(catalogueCandidates(apps, panes));
        })};
}

// The pointers lead to members of the cache: they are good while it lives, and a later call with
// other sources refills what they point to.
std::array<const PreparedCandidates*, 2> SuggestionCandidateCache::candidates(
    const SuggestionContext& context) {
    const CatalogueKey key = keyOf(context);
    // An empty key differs from every real one, so the first call always fills the catalogue's
    // part.
    if (catalogueKey_ != key) {
        if (ahead_ && ahead_->key == key)
            catalogue_ = ahead_->result.takeResult();  // waits only for what is left
        else
            catalogue_ = prepareCandidates(catalogueCandidates(context.apps, context.panes));
        // takeResult() has emptied the future, so it must not stay to be matched again. A result
        // for another key is dropped here as well.
        ahead_.reset();
        catalogueKey_ = key;
    }
    // Here the whole context is compared by value, so any difference its comparison sees folds the
    // commands again and leaves the catalogue's part alone.
    if (commandsKey_ != context.commands) {
        commands_ = prepareCandidates(commandCandidates(context.commands));
        commandsKey_ = context.commands;
    }
    return {&catalogue_, &commands_};
}

SuggestionContext Suggestions::liveContext(const settings::Settings& settings,
                                           const LauncherSources& sources) {
    SuggestionContext context;
    context.apps = AppCatalog::shared().apps();
    // Belongs to the list read just above; the cache tells catalogues apart by the two together.
    context.appsGeneration = AppCatalog::shared().generation();
    context.panes = SettingsPanes::current();
    // Only the address is kept, so the set must outlive the context. Without a source it stays
    // null and rows() marks nothing as running.
    if (sources.running) context.runningPaths = &sources.running->runningPaths();
    context.commands.contentIndexing = settings.indexContent;
    context.commands.semanticIndexing = settings.indexSemantic;
    if (sources.plugins) context.commands.plugins = sources.plugins->enabledCommands();
    context.uses = sources.uses;
    context.snippets = settings.snippets;
    context.pim = sources.pim;
    context.review = sources.review;
    context.photos = sources.photos;
    // The cache is still null here: a caller that wants candidates kept between keystrokes has to
    // set it.
    return context;
}

std::optional<LauncherRow> Suggestions::calculatorRow(std::string_view trimmed) {
    if (!Calculator::looksLikeExpression(trimmed)) return std::nullopt;
    const Calculator::Outcome outcome = Calculator::evaluate(trimmed);
    // Null when the outcome holds anything but a result, and then no row is made.
    const auto* result = std::get_if<Calculator::Result>(&outcome);
    if (!result) return std::nullopt;
    LauncherRow r;
    r.id = "calc.inline";
    r.title = result->display;
    r.subtitle = std::string(trimmed);
    r.symbol = "equal.circle";
    // Copies the same text the title shows, not the typed expression.
    r.action = LauncherAction::Copy{result->display};
    r.accessory = "↩ copies";
    r.badge = "Calculator";
    return r;
}

std::vector<LauncherRow> Suggestions::snippetKeywordRows(
    std::string_view trimmed, std::span<const settings::Snippet> snippets) {
    const QString typed = qs(trimmed).trimmed();
    if (characters(typed) < 2) return {};
    const QString lower = typed.toLower();
    // Pointers into the caller's span, used up before the method returns; rows are built only once
    // the number of matches is known to be small enough.
    std::vector<const settings::Snippet*> matches;
    for (const settings::Snippet& s : snippets) {
        const QString keyword = qs(s.keyword).trimmed();
        // Trimming and lower case serve the comparison only; the row is built from the snippet as
        // stored.
        if (characters(keyword) < 2 || !keyword.toLower().startsWith(lower)) continue;
        matches.push_back(&s);
        // A third match empties the answer instead of cutting it to two.
        if (matches.size() > 2) return {};  // too many to be what the user meant
    }
    std::vector<LauncherRow> rows;
    for (const settings::Snippet* s : matches) {
        LauncherRow row = LauncherResults::snippetRow(*s, "snip.inline.");
        row.badge = "Snippet";
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tarnix::launcher
