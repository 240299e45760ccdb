/*
 * Drives the first-run window: it decides whether to show it, which steps it has and what each
 * step says. The flow is a short list of steps with an index into it, and the folder access step
 * is present only while some folder is unreachable. Moving between steps ends in render(), which
 * sets the timer and the login item and emits pageChanged; the window then redraws, and page()
 * builds the content from the current state. Button presses come in through perform(). Only
 * finish() records the program as onboarded.
 */
#include "onboarding/onboarding.h"

#include <algorithm>

#include "onboarding/onboarding_window.h"
#include "settings/index_defaults.h"
#include "settings/user_paths.h"

namespace tarnix::shell {

namespace {

// Has no default case, so a compiler can warn when a new step lacks a title. The return after the
// switch serves values outside the enum.
const char* titleOf(Onboarding::Step step) {
    switch (step) {
        case Onboarding::Step::folderAccess:
            return "Folder access";
        case Onboarding::Step::indexing:
            return "What Tarnix indexes";
        case Onboarding::Step::launchAtLogin:
            return "Start at login";
    }
    return "";
}

// Shortens folders to their last names for use in a sentence: /a/Code and /a/Notes become "Code,
// Notes". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) {
        if (!out.empty()) out += ", ";
        out += settings::lastComponent(p);
    }
    return out;
}

// Where Tarnix lives and how it opens. Without a tray the shortcut and
// `tarnix --toggle` are the ways in; without a shortcut, only the latter.
std::string loginStepBody(bool tray, const std::string& shortcut) {
    std::string text = tray
                           ? "Tarnix lives in the system tray. "
                           : "This desktop shows no tray icons, so Tarnix runs in the background. ";
    if (shortcut.empty())
        return text +
               "Open it with the command tarnix --toggle: bind it to a shortcut in your desktop's "
               "keyboard "
               "settings.";
    text += "Open it with " + shortcut;
    // With a tray the icon is the other way in, so the command is mentioned only without one.
    if (!tray) text += " or the command tarnix --toggle";
    return text + ". You can change the shortcut later in Settings.";
}

}  // namespace

Onboarding::Onboarding(OnboardingLinks links, std::unique_ptr<QSettings> defaults, QObject* parent)
    : QObject(parent), links_(std::move(links)), defaults_(std::move(defaults)) {
    fileCountTimer_.setInterval(1000);
    connect(&fileCountTimer_, &QTimer::timeout, this, [this] {
        // Emits the signal directly and does not call render(), so a tick only refreshes the file
        // count and never touches the login item.
        if (currentStep() == Step::indexing) Q_EMIT pageChanged();
    });
}

// The window was given a reference to this object, so it has to go first. If it was never made or
// is already gone, the pointer is null and delete does nothing.
Onboarding::~Onboarding() {
    delete window_.data();
}

OnboardingWindow* Onboarding::window() const {
    return window_.data();
}

// Returns true only when the window was shown.
bool Onboarding::showIfNeeded(std::function<std::uint64_t()> fileCount) {
    // No system-wide access to grant on Linux: it always reads as granted, so
    // only a program that was never onboarded shows the window.
    const bool onboarded = defaults_->value(kOnboardedKey, false).toBool();
    if (onboarded) return false;
    // Records that the window appeared, which is not the same as being onboarded: a user who
    // closes it early sees it again at the next start.
    defaults_->setValue(kPromptShownKey, true);
    defaults_->sync();
    // An empty function must not replace the counter in place, because page() calls it unchecked
    // and an empty std::function throws.
    if (fileCount) fileCount_ = std::move(fileCount);
    const settings::Settings& s = links_.store->settings();
    // Has to run before makeFlow(), which decides on the folder access step from this list.
    unreachable_ = links_.grants->activate(s);
    flow_ = makeFlow();

    const bool anyRoot =
        std::any_of(s.roots.begin(), s.roots.end(), [](const auto& r) { return r.enabled; });
    // Without an enabled root, access to old folders matters less than choosing one, so the window
    // opens at indexing even when folder access precedes it at index 0. With an enabled root it
    // opens at folder access if that step exists. front() is valid because makeFlow() always adds
    // two steps.
    if (!anyRoot)
        stepIndex_ = positionOf(Step::indexing).value_or(0);
    else if (flow_.front() == Step::folderAccess)
        stepIndex_ = 0;
    else
        stepIndex_ = positionOf(Step::indexing).value_or(0);

    // Made and connected once; a second connection would redraw the window twice for each change.
    if (!window_) {
        window_ = new OnboardingWindow(*this);
        connect(this, &Onboarding::pageChanged, window_.data(), [this] { window_->redraw(); });
    }
    window_->centerOnScreen();
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Comes after the connection, or the first pageChanged would not reach the window.
    render();
    return true;
}

std::vector<Onboarding::Step> Onboarding::makeFlow() const {
    std::vector<Step> flow;
    if (!unreachable_.empty()) flow.push_back(Step::folderAccess);
    flow.insert(flow.end(), {Step::indexing, Step::launchAtLogin});
    return flow;
}

// An index beyond the flow, including an empty flow before the first showing, reads as the
// indexing step.
Onboarding::Step Onboarding::currentStep() const {
    return stepIndex_ < flow_.size() ? flow_[stepIndex_] : Step::indexing;
}

std::optional<std::size_t> Onboarding::positionOf(Step step) const {
    auto it = std::find(flow_.begin(), flow_.end(), step);
    if (it == flow_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - flow_.begin());
}

std::string Onboarding::shortcut() const {
    return links_.desktop->shortcutText();
}

// Builds the whole page anew on each call and changes nothing, so the window can ask at any time.
Onboarding::Page Onboarding::page() const {
    Page p;
    // At least one, so an empty flow reads "Step 1 of 1" rather than "of 0".
    const std::size_t steps = std::max<std::size_t>(flow_.size(), 1);
    p.stepLabel = "Step " + std::to_string(stepIndex_ + 1) + " of " + std::to_string(steps);
    p.backVisible = stepIndex_ > 0;
    // With two steps, index 0 gives "Continue" and index 1 gives "Finish". Adding one to the index
    // avoids size() - 1, which would wrap around for an empty flow.
    p.nextTitle = stepIndex_ + 1 >= flow_.size() ? "Finish" : "Continue";
    const Step step = currentStep();
    p.title = titleOf(step);
    switch (step) {
        case Step::folderAccess: {
            const std::string folders = unreachable_.empty() ? "a folder" : joined(unreachable_);
            p.body =
                "Tarnix cannot read " + folders +
                ". This is folder permission, not a system setting. Choosing the folder grants "
                "access. "
                "No system setting adds your home folder or your code, and none will fix this.";
            // Names the folder only when it is the sole one, since each press asks for a single
            // folder.
            p.buttons.push_back({unreachable_.size() == 1
                                     ? "Grant Access to " +
                                           std::string(settings::lastComponent(unreachable_[0])) +
                                           "\u2026"
                                     : std::string("Grant Access\u2026"),
                                 Action::grantFolderAccess});
            break;
        }
        case Step::indexing:
            p.body =
                "Start with one project folder. Choose a folder below, or try the sample files. "
                "You can add more "
                "folders in Settings \u2192 Index whenever you need them.";
            p.secondary =
                "Common file types are included, including source code on a new install. File "
                "contents are not "
                "uploaded or sent anywhere. Tarnix reads only what your user account can read.";
            p.fileCount = "~" + std::to_string(fileCount_()) + " files so far";
            p.buttons = {{"Add a project folder\u2026", Action::addProjectFolder},
                         {"Index source code", Action::indexSourceCode},
                         {"Try sample files", Action::trySampleFiles}};
            break;
        case Step::launchAtLogin:
            p.body = loginStepBody(links_.desktop->trayAvailable(), shortcut());
            p.secondary =
                "Tarnix can start when you log in, so that shortcut is ready. You can change this "
                "later in "
                "Settings.";
            // Without a login item the step keeps its text but shows no checkbox. The tick comes
            // from the item itself and not from the setting, so it shows what is really in force.
            if (links_.loginItem != nullptr) {
                p.loginCheckbox = true;
                p.loginChecked = links_.loginItem->enabled();
                p.loginStatus = links_.loginItem->statusDescription();
            }
            break;
    }
    return p;
}

// Called whenever the step or its content changes. The timer is stopped first and started again
// only for indexing, so no other step is redrawn every second.
void Onboarding::render() {
    fileCountTimer_.stop();
    const Step step = currentStep();
    // Applies a setting that is already on as the step appears, before the signal, so that page()
    // then reads the new state of the checkbox.
    if (step == Step::launchAtLogin && links_.loginItem != nullptr &&
        links_.store->settings().launchAtLogin)
        (void)links_.loginItem->setEnabled(true);
    if (step == Step::indexing) fileCountTimer_.start();
    Q_EMIT pageChanged();
}

void Onboarding::goBack() {
    if (stepIndex_ == 0) return;
    --stepIndex_;
    render();
}

void Onboarding::goForward() {
    if (stepIndex_ + 1 >= flow_.size()) {
        finish();
        return;
    }
    ++stepIndex_;
    render();
}

void Onboarding::finish() {
    if (links_.loginItem != nullptr && links_.store->settings().launchAtLogin)
        (void)links_.loginItem->setEnabled(true);
    // Written and synced before finished() goes out, so a listener that checks the flag already
    // sees it set.
    defaults_->setValue(kOnboardedKey, true);
    defaults_->sync();
    Q_EMIT finished();
    if (window_) window_->close();
}

// Leaves the onboarded flag alone; closing the window is not the same as finishing.
void Onboarding::windowClosed() {
    fileCountTimer_.stop();
    Q_EMIT closed();
}

// Redrawing differs by action: a project folder redraws only when one was added, folder access
// redraws through rebuildFlow(), and the other two leave the page as it is.
void Onboarding::perform(Action action) {
    switch (action) {
        case Action::grantFolderAccess:
            grantFolderAccess();
            break;
        case Action::addProjectFolder:
            if (links_.folders->addFolder()) render();
            break;
        case Action::indexSourceCode:
            indexSourceCode();
            break;
        case Action::trySampleFiles:
            trySampleFiles(
                links_.home, *links_.folders,
                [this](AlertStyle style, const std::string& message, const std::string& info) {
                    links_.desktop->alert(style, message, info);
                });
            break;
    }
}

void Onboarding::grantFolderAccess() {
    if (!unreachable_.empty()) {
        const std::string folder = unreachable_.front();
        links_.grants->requestAccess(folder, "Tarnix needs permission to read " +
                                                 std::string(settings::lastComponent(folder)) +
                                                 " so it can index it. Choose that folder.");
        // Asks again for the full list instead of dropping the folder from it, so a cancelled or
        // wrong choice keeps the folder listed. With several folders, each press deals with the
        // first one left.
        unreachable_ = links_.grants->activate(links_.store->settings());
    }
    rebuildFlow(Step::folderAccess);
}

// Recomputes the flow and keeps the user at a sensible step. From folder access at index 0 of
// three steps, a granted last folder leaves indexing and login, and the index stays 0 but now
// means indexing. If a folder is still unreachable, the step remains.
void Onboarding::rebuildFlow(Step handled) {
    // Read before flow_ is replaced, because the old index may mean another step in the new flow.
    const Step current = currentStep();
    const std::size_t oldIndex = stepIndex_;
    flow_ = makeFlow();
    if (handled == current) {
        stepIndex_ = positionOf(handled).value_or(positionOf(Step::indexing).value_or(0));
    } else if (auto at = positionOf(current)) {
        // The user was on some other step, which may have moved: login at index 2 becomes index 1
        // once folder access is gone.
        stepIndex_ = *at;
    } else {
        // Clamps the old index to the last step; the check for an empty flow keeps size() - 1 from
        // wrapping.
        stepIndex_ = flow_.empty() ? 0 : std::min(oldIndex, flow_.size() - 1);
    }
    render();
}

void Onboarding::indexSourceCode() {
    // Forms a union with the present list, so extensions the user already chose are kept.
    links_.store->update([](settings::Settings& s) {
        s.includeExtensions = settings::IndexDefaults::unionSourceExtensions(s.includeExtensions);
        s.sourceExtensionsMigrated = true;
    });
    links_.store->save();
    links_.desktop->alert(
        AlertStyle::informational, "Source code will be indexed",
        "Python, JavaScript, and the other source types are included. You can change this in "
        "Settings \u2192 Index.");
}

void Onboarding::launchAtLoginToggled(bool on) {
    if (links_.loginItem == nullptr) return;
    // setEnabled() returns an error text on failure. The setting is saved only when the change
    // took effect, so the two do not drift apart.
    if (auto error = links_.loginItem->setEnabled(on)) {
        links_.desktop->alert(AlertStyle::warning, "Could not change login item", *error);
    } else {
        // Must be stored before render() below: on this step render() enables the item again while
        // the setting is still true, which would undo switching it off.
        links_.store->update([on](settings::Settings& s) { s.launchAtLogin = on; });
        links_.store->save();
    }
    // Runs after a failure too, so the checkbox returns to the item's real state.
    render();
}

}  // namespace tarnix::shell

#include "moc_onboarding.cpp"
