/*
 * Turns an action into the short text shown beside the Return key. The verb depends on which case
 * the variant holds, and for two cases on the payload as well: a URL is cut down to its scheme to
 * tell settings panes from other links, and a system command is checked for whether it asks first.
 * Nothing here performs an action or changes it.
 */
#include "launcher/launcher_action.h"
#include "launcher/overloaded.h"

namespace tarnix::launcher {

namespace {

// The scheme of a URL: the letters before the first ":", when they form a
// scheme (a letter, then letters, digits, "+", "-" or ".").
std::string_view schemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    // Returning here on a leading colon also guarantees that scheme[0] below exists.
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = url.substr(0, colon);
    // Plain ASCII ranges keep the test independent of the locale and defined for negative char
    // values, which std::isalpha is not.
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(scheme[0])) return {};
    for (char c : scheme) {
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    }
    // The view points into the caller's string, so it must not outlive it. Letter case is kept.
    return scheme;
}

}  // namespace

std::string LauncherAction::footerVerb() const {
    using A = LauncherAction;
    // There is no catch-all lambda, so a case added to Value without a verb here does not compile.
    // The lambdas all name std::string because std::visit needs one common return type.
    return std::visit(
        Overloaded{
            [](const A::Copy&) -> std::string { return "Copy Result"; },
            [](const A::PasteClipboard&) -> std::string { return "Paste"; },
            [](const A::InsertSnippet&) -> std::string { return "Insert Snippet"; },
            [](const A::FocusWindow&) -> std::string { return "Switch to Window"; },
            [](const A::RunPlugin&) -> std::string { return "Run Plugin"; },
            [](const A::LaunchApp&) -> std::string { return "Open Application"; },
            [](const A::OpenUrl& u) -> std::string {
                // The comparison is exact: "settings:wifi" reads "Open Setting", while
                // "Settings:wifi" and a URL without a scheme read "Open".
                return schemeOf(u.url) == kSettingsPaneScheme ? "Open Setting" : "Open";
            },
            [](const A::RunSystemAction& s) -> std::string {
                return asksFirst(s.action) ? "Run (asks first)" : "Run Command";
            },
            [](const A::RunWindowCommand&) -> std::string { return "Move Window"; },
            [](const A::SetQuery&) -> std::string { return "Use"; },
            [](const A::OpenPhoto&) -> std::string { return "Open Photo"; },
            [](const A::StartTimer&) -> std::string { return "Start Timer"; },
            [](const A::CancelTimer&) -> std::string { return "Cancel Timer"; },
            [](const A::OpenAtLine&) -> std::string { return "Open at Line"; },
            [](const A::None&) -> std::string { return {}; },
            [](const A::OpenSettings&) -> std::string { return "Open Settings"; },
            [](const A::Reindex&) -> std::string { return "Rebuild Index"; },
            [](const A::QuitTarnix&) -> std::string { return "Quit"; },
            [](const A::OpenAssist&) -> std::string { return "Ask Tarnix"; },
            [](const A::RequestPhotosAccess&) -> std::string { return "Allow Access"; },
        },
        value);
}

}  // namespace tarnix::launcher
