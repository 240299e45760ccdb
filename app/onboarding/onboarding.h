// Onboarding: the first-run window. It walks a new user through up to three
// steps (access to roots the index cannot read, what to index, start at
// login) and marks the program onboarded when the last step is finished.
//
// On Linux there is no Full Disk Access: a program reads what its user can
// read, so there is nothing to probe or grant and no step for it. While
// the window is open it has a taskbar entry of its own (an ordinary
// top-level window); the tray program has none otherwise.
//
// Main thread only. The controller keeps the flow and the decisions; the
// window (OnboardingWindow) only draws the current step and forwards clicks.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onboarding/sample_folder.h"
#include "settings/settings_store.h"

namespace tarnix::shell {

class OnboardingWindow;

// The login item of the settings window's General tab (an XDG autostart
// entry), as the first-run window uses it.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    virtual bool enabled() const = 0;
    // Empty on success, else the system's description of the failure.
    virtual std::optional<std::string> setEnabled(bool on) = 0;
    virtual std::string statusDescription() const = 0;
};

// The accesses the indexed roots are read through (the bookmark store).
class FolderGrants {
  public:
    virtual ~FolderGrants() = default;
    // Holds the accesses of the enabled roots; returns the roots that
    // cannot be read.
    virtual std::vector<std::string> activate(const settings::Settings& settings) = 0;
    // Asks the user for access to `folder` (a folder chooser with `message`).
    virtual void requestAccess(const std::string& folder, const std::string& message) = 0;
};

// What the first-run window asks of the desktop around it: the shortcut it
// names, whether tray icons show, and its alerts.
class OnboardingDesktop {
  public:
    virtual ~OnboardingDesktop() = default;
    // The registered shortcut's legend ("Ctrl+Alt+Space"); empty when no
    // shortcut could be registered (then `tarnix --toggle` is the way in).
    virtual std::string shortcutText() const = 0;
    // Whether the desktop shows tray icons.
    virtual bool trayAvailable() const = 0;
    // A modal alert with one "OK" button.
    virtual void alert(AlertStyle style, const std::string& message, const std::string& info) = 0;
};

// What the first-run window needs of the rest of the program.
struct OnboardingLinks {
    settings::SettingsStore* store = nullptr;  // required
    FolderGrants* grants = nullptr;            // required
    // The settings window's index-folder helpers (covers, adds, asks for one).
    IndexFolders* folders = nullptr;       // required
    LoginItem* loginItem = nullptr;        // null: the login checkbox is not offered
    OnboardingDesktop* desktop = nullptr;  // required
    std::string home;

    // The links left empty (the program fills every one).
    std::vector<std::string_view> unset() const {
        const std::pair<std::string_view, bool> links[] = {{"store", store},
                                                           {"grants", grants},
                                                           {"folders", folders},
                                                           {"loginItem", loginItem},
                                                           {"desktop", desktop}};
        std::vector<std::string_view> names;
        for (const auto& [name, set] : links)
            if (!set) names.push_back(name);
        return names;
    }
};

class Onboarding : public QObject {
    Q_OBJECT
  public:
    // Linux has no system-wide file access to grant, so the flow has no step
    // for it: a permission this platform does not have is not a step.
    enum class Step { folderAccess, indexing, launchAtLogin };

    static constexpr const char* kOnboardedKey = "tarnix.onboarded";
    static constexpr const char* kPromptShownKey = "tarnix.fullDiskAccessPromptShown";

    // What one step shows: title, texts and buttons by their action.
    enum class Action { grantFolderAccess, addProjectFolder, indexSourceCode, trySampleFiles };
    struct Button {
        std::string title;
        Action action;
        bool operator==(const Button&) const = default;
    };
    struct Page {
        std::string stepLabel;  // "Step <n> of <m>"
        std::string title;
        std::string body;
        std::string secondary;
        std::string fileCount;  // the indexing step only
        std::vector<Button> buttons;
        bool loginCheckbox = false;
        bool loginChecked = false;
        std::string loginStatus;
        bool backVisible = false;
        std::string nextTitle;  // "Continue" or "Finish"
        bool operator==(const Page&) const = default;
    };

    Onboarding(OnboardingLinks links, std::unique_ptr<QSettings> defaults,
               QObject* parent = nullptr);
    ~Onboarding() override;

    // Shows the window when the program was never onboarded, or when the
    // access step was never shown and access is missing; true when shown.
    bool showIfNeeded(std::function<std::uint64_t()> fileCount);

    const std::vector<Step>& flow() const { return flow_; }
    std::size_t stepIndex() const { return stepIndex_; }
    Page page() const;
    OnboardingWindow* window() const;

    void goBack();
    void goForward();
    void perform(Action action);
    void launchAtLoginToggled(bool on);
    // The window was closed, finished or not.
    void windowClosed();

  Q_SIGNALS:
    void pageChanged();
    // The last step was finished (the what's-new check follows).
    void finished();
    // The window was closed, finished or not.
    void closed();

  private:
    std::vector<Step> makeFlow() const;
    Step currentStep() const;
    std::optional<std::size_t> positionOf(Step step) const;
    void render();
    void rebuildFlow(Step handled);
    void finish();
    void grantFolderAccess();
    void indexSourceCode();
    std::string shortcut() const;

    OnboardingLinks links_;
    std::unique_ptr<QSettings> defaults_;
    std::function<std::uint64_t()> fileCount_ = [] { return std::uint64_t{0}; };
    std::vector<std::string> unreachable_;
    std::vector<Step> flow_;
    std::size_t stepIndex_ = 0;
    QTimer fileCountTimer_;
    QPointer<OnboardingWindow> window_;
};

}  // namespace tarnix::shell
