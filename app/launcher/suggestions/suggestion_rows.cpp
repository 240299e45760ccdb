#include "launcher/suggestions/suggestion_rows.h"

#include <QString>

#include "launcher/calculator/calculator.h"
#include "launcher/launcher_mode.h"
#include "launcher/quick/quick_commands.h"
#include "launcher/suggestions/suggestion_candidates.h"

namespace tarnix::launcher {

std::vector<LauncherRow> Suggestions::rows(std::string_view text, const UseCounts* uses,
                                           const CommandContext* commands, PimSource* pim) {
    const std::string trimmed =
        trimBlank(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
            .toStdString();
    std::vector<LauncherRow> rows;
    if (trimmed.empty()) return rows;
    if (std::optional<LauncherRow> calc = calculatorRow(trimmed)) rows.push_back(std::move(*calc));
    for (LauncherRow& row : QuickCommands::rows(trimmed)) rows.push_back(std::move(row));
    if (pim)
        for (LauncherRow& row : pim->rows(trimmed)) rows.push_back(std::move(row));
    std::vector<SuggestionCandidate> candidates =
        catalogueCandidates(AppCatalog::shared().apps(), SettingsPanes::current());
    if (commands)
        for (SuggestionCandidate& c : commandCandidates(*commands))
            candidates.push_back(std::move(c));
    for (LauncherRow& row : rankedCandidateRows(trimmed, std::move(candidates), 8, uses))
        rows.push_back(std::move(row));
    return rows;
}

std::optional<LauncherRow> Suggestions::calculatorRow(std::string_view trimmed) {
    if (!Calculator::looksLikeExpression(trimmed)) return std::nullopt;
    const Calculator::Outcome outcome = Calculator::evaluate(trimmed);
    const auto* result = std::get_if<Calculator::Result>(&outcome);
    if (!result) return std::nullopt;
    LauncherRow r;
    r.id = "calc.inline";
    r.title = result->display;
    r.subtitle = std::string(trimmed);
    r.symbol = "equal.circle";
    r.action = LauncherAction::Copy{result->display};
    r.accessory = "↩ copies";
    r.badge = "Calculator";
    return r;
}

}  // namespace tarnix::launcher
