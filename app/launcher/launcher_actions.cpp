/*
 * Carries out the action of the row Return was pressed on. One visit over the row's variant sends
 * each case to the panel, the desktop or an optional module, and the outcome comes back as a
 * footer text, an announcement, a beep or a message over the screen. Where finishAction stands in
 * a branch matters: before it, messages go to the footer, after it to the screen or to speech,
 * because the panel may be hidden. Plug-in runs and photos answer through callbacks, which check
 * alive_ before touching this object.
 */
#include "launcher/launcher_actions.h"
#include "launcher/overloaded.h"

#include <memory>
#include <variant>

namespace tarnix::launcher {

namespace {}  // namespace

// Keeps references to the panel and the desktop and a copy of the plain module pointers. It owns
// none of them, so they must outlive this object.
LauncherActions::LauncherActions(LauncherPanel& panel, LauncherDesktop& desktop, Modules modules)
    : panel_(panel), desktop_(desktop), modules_(modules) {}

// Does nothing when no counter is set, so callers need no check of their own.
void LauncherActions::recordUse(const std::string& rowId) {
    if (modules_.uses) modules_.uses->record(rowId);
}

// Gives one text both to the eye and to the ear; branches that want only one of the two call the
// panel directly.
void LauncherActions::say(const std::string& text) {
    panel_.showFooterMessage(text);
    panel_.announce(text);
}

// The action's payload says what to do, while the row adds its id for counting uses and its title
// and detail for the history.
void LauncherActions::perform(const LauncherRow& row) {
    using A = LauncherAction;
    std::visit(
        Overloaded{
            [&](const A::Copy& a) {
                desktop_.copyText(a.text);
                say("Copied");
                panel_.finishAction();
            },
            [&](const A::PasteClipboard& a) {
                if (modules_.clipboard) modules_.clipboard->paste(a.entry);
            },
            [&](const A::InsertSnippet& a) {
                if (modules_.snippets) modules_.snippets->insert(a.snippet);
            },
            [&](const A::FocusWindow& a) {
                // The window may have closed since the row was built. Returning before
                // finishAction then leaves the panel open.
                if (!modules_.windows || !modules_.windows->isOnScreen(a.window)) return;
                panel_.finishAction();
                const LauncherOutcome outcome = modules_.windows->focus(a.window);
                // Spoken only, since the footer may already be hidden along with the panel.
                if (outcome.message) panel_.announce(*outcome.message);
            },
            [&](const A::RunPlugin& a) {
                if (!modules_.plugins) return;
                // The prefix is looked up again at this moment: a plug-in that is no longer
                // enabled gives no name, and nothing runs.
                const std::optional<std::string> name = modules_.plugins->pluginName(a.prefix);
                if (!name) return;
                panel_.showFooterMessage("Running " + *name + "…");
                // The panel stays open; the answer may come after it is gone.
                std::weak_ptr<bool> alive = alive_;
                // The callback holds a weak pointer, so a pending run does not keep alive_ in
                // existence.
                modules_.plugins->run(a.prefix, a.query, panel_.launcherSelectionPaths(),
                                      [this, alive](LauncherOutcome outcome) {
                                          // This check must come first: once the object is
                                          // destroyed alive_ is gone with it, and using `this` or
                                          // panel_ would be undefined. It suffices without a lock
                                          // because answers arrive on the main thread, where this
                                          // object lives.
                                          if (alive.expired()) return;
                                          if (outcome.message) say(*outcome.message);
                                          // The beep is independent of the message, so a failure
                                          // without text is still heard.
                                          if (outcome.failed) panel_.beep();
                                          // The run may have changed what the rows list.
                                          panel_.rebuildRows();
                                      });
            },
            [&](const A::LaunchApp& a) {
                // Counted before the launch, so a launch that fails counts as a use too.
                recordUse(row.id);
                panel_.finishAction();
                // The panel has already been asked to go, so an error is shown over the screen and
                // not in the footer.
                if (const std::optional<std::string> error = desktop_.launchApplication(a.url))
                    desktop_.showHud(*error);
            },
            // Settings panes, window layouts and the program's own commands
            // are not counted: only the rows the suggestions lift are.
            [&](const A::OpenUrl& a) {
                // Closed only once something opened; otherwise the panel
                // stays and says what failed.
                if (const std::optional<std::string> error = desktop_.openUrl(
                        a.url, row.title, row.subtitle.empty() ? row.badge : row.subtitle)) {
                    say(*error);
                    panel_.beep();
                    return;
                }
                panel_.finishAction();
            },
            [&](const A::RunSystemAction& a) {
                // The row's id goes along because the system module counts the use itself; calling
                // recordUse here would count it twice.
                if (modules_.system) modules_.system->run(a.action, row.id);
            },
            [&](const A::RunWindowCommand& a) {
                panel_.finishAction();
                if (!modules_.windows) return;
                const LauncherOutcome outcome =
                    modules_.windows->apply(a.command, panel_.previousApplicationPid());
                if (outcome.message) {
                    desktop_.showHud(*outcome.message);
                    panel_.announce(*outcome.message);
                }
            },
            [&](const A::SetQuery& a) {
                // A permission row asks for access instead, and is not counted.
                if (row.id.starts_with("eventkit.permission.") && modules_.pim &&
                    (a.text == "calendar allow" || a.text == "contacts allow")) {
                    say(modules_.pim->requestAccess(a.text));
                    return;
                }
                recordUse(row.id);
                panel_.replaceQuery(a.text);
            },
            [&](const A::OpenPhoto& a) {
                if (!modules_.photos || !a.photo) return;
                // Shown before open, because the callback may run before open returns and its own
                // message must come last.
                panel_.showFooterMessage("Opening…");
                std::weak_ptr<bool> alive = alive_;
                modules_.photos->open(*a.photo, [this, alive](PhotoOpenOutcome outcome) {
                    if (alive.expired()) return;
                    // The order decides which answer wins: success, then a file to offer to Open
                    // With, then a message with a beep.
                    if (outcome.opened) {
                        panel_.finishAction();
                    } else if (outcome.unopenedFile) {
                        panel_.offerOpenWith(*outcome.unopenedFile);
                    } else {
                        if (outcome.message) panel_.showFooterMessage(*outcome.message);
                        panel_.beep();
                    }
                });
            },
            [&](const A::StartTimer& a) {
                if (!modules_.timers) return;
                const std::optional<std::string> label = modules_.timers->start(a.seconds);
                // No label means the length was refused, for example 0 or 86,401 seconds; the
                // panel stays so that another can be entered.
                if (!label) {
                    panel_.beep();
                    return;
                }
                say("Timer set for " + *label + ". A sleeping computer may deliver it late.");
                panel_.finishAction();
            },
            [&](const A::CancelTimer& a) {
                if (!modules_.timers) return;
                modules_.timers->cancel(a.id);
                say("Timer cancelled");
                // The rows are built again so that the list reflects the cancelled timer.
                panel_.rebuildRows();
            },
            [&](const A::OpenAtLine& a) {
                // The previous application's process is passed as the preferred one. The panel
                // closes only when something opened the file.
                if (desktop_.openAtLine(a.path, a.line, panel_.previousApplicationPid()))
                    panel_.finishAction();
                else
                    panel_.beep();
            },
            [&](const A::None&) { panel_.beep(); },
            [&](const A::OpenSettings& a) { panel_.openSettings(a.tab); },
            [&](const A::Reindex&) {
                desktop_.reindex();
                panel_.showFooterMessage("Rebuilding index…");
                panel_.announce("Rebuilding index");
            },
            [&](const A::QuitTarnix&) { desktop_.quit(); },
            [&](const A::OpenAssist&) {
                if (modules_.assist) modules_.assist->open();
            },
            [&](const A::RequestPhotosAccess&) {
                if (!modules_.photos) return;
                panel_.showFooterMessage("Asking Linux…");
                modules_.photos->requestAccess();
            },
        },
        row.action.value);
}

}  // namespace tarnix::launcher
