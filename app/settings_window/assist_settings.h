// The Assist tab's controller: where the assistant's answers come from (the
// answer mode, the local runtime), the two local model servers (address,
// model, context window, images) and the readiness check and model list
// that the program hands over.
//
// Every valid edit is saved at once. Server addresses are kept to this
// computer (the loopback rule, assist/backends/server_url.h): any other address is refused and
// the previous one stays in use. Linux has no on-device model, so its choice
// is offered disabled. The check and the model list are the program's
// functions; without them their buttons are hidden and nothing is asked of
// any server. Their answers are applied only while the status line and the
// server they were asked of are still theirs (generation counters, the
// saved address). The view (AssistTab) draws the state and calls the
// actions; tests drive the controller without a screen. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::settings_window {

using LocalRuntime = settings::AssistSettings::LocalRuntime;

// The answer of a model list: the names, or the error's message.
struct ModelList {
    std::vector<std::string> names;
    std::optional<std::string> error;
};

class AssistSettingsController final : public QObject {
    Q_OBJECT
  public:
    static constexpr std::int64_t kMinContext = 2048;
    static constexpr std::int64_t kMaxContext = 131072;

    // Asks whether the chosen local runtime is ready; `done` gets the answer
    // ("Ready — …" or the runtime's error) on the main thread, maybe later.
    using CheckLocal = std::function<void(std::function<void(std::string)> done)>;
    // Asks a server for its models.
    using ListModels = std::function<void(LocalRuntime, std::function<void(ModelList)> done)>;

    struct Links {
        settings::SettingsStore* store = nullptr;  // required
        CheckLocal checkLocal;                     // none: "Check" is hidden
        ListModels listModels;                     // none: "Refresh Models" is hidden
    };

    // One server's fields as the form shows them.
    struct Server {
        LocalRuntime runtime;
        QString url, model, context;
        QStringList modelItems;
        QString urlError, contextError;
        bool refreshEnabled = true;
    };
    enum class Element { status, ollamaURL, ollamaContext, openAIURL, openAIContext };

    explicit AssistSettingsController(Links links, QObject* parent = nullptr);

    // The form's state.
    bool modeIsLocal() const;
    LocalRuntime runtime() const;
    bool images() const;
    const Server& server(LocalRuntime runtime) const;
    const QString& status() const { return status_; }
    bool checkEnabled() const { return checkEnabled_; }
    bool hasCheck() const { return static_cast<bool>(links_.checkLocal); }
    bool hasModelList() const { return static_cast<bool>(links_.listModels); }

    // Every field from the saved settings, uncommitted text discarded.
    void refresh();
    // The tab is about to show / hide.
    void appearing();
    void disappearing();

    void setModeIndex(int index);  // 1: local, else none
    // None: a header or separator was chosen; the saved runtime stays.
    void chooseRuntime(std::optional<LocalRuntime> runtime);
    void setImages(bool on);
    // The text in a field, not committed yet.
    void editURL(LocalRuntime runtime, const QString& text);
    void editModel(LocalRuntime runtime, const QString& text);
    void editContext(LocalRuntime runtime, const QString& text);
    // Editing ended in a field.
    bool commitURL(LocalRuntime runtime);
    void commitModel(LocalRuntime runtime);
    bool commitContext(LocalRuntime runtime);
    // Commits the chosen server's fields; true when its address and context
    // were valid (always for the on-device runtime).
    bool commitServerEdits();

    void check();
    void refreshModels(LocalRuntime runtime);

    // The trimmed address when it is a loopback server address.
    static std::optional<QString> validatedURL(const QString& text);
    // "8192", "8 192", "8,192", "8.192", "8_192" (and no-break spaces); none
    // for anything else.
    static std::optional<std::int64_t> wholeNumber(const QString& text);
    // The line after Refresh Models. The configured model is looked for as
    // the server looks it up: Ollama's own rule (no tag reads as
    // ":latest"), else the name as it stands.
    static QString modelListSummary(const std::vector<std::string>& names, const QString& current,
                                    LocalRuntime runtime);
    static QString contextMessage();
    static QString urlMessage(LocalRuntime runtime);

  Q_SIGNALS:
    // Draw the state again.
    void changed();
    // Speak the text for the element (an error appearing, an answer).
    void announce(tarnix::settings_window::AssistSettingsController::Element element,
                  const QString& text);

  private:
    Server& serverRef(LocalRuntime runtime);
    template <class F>
    void save(F&& change);
    void showError(QString& label, const QString& text, Element element);
    void invalidateStatus();
    void runCheck();
    static Element urlElement(LocalRuntime runtime);
    static Element contextElement(LocalRuntime runtime);

    Links links_;
    Server ollama_{LocalRuntime::ollama, {}, {}, {}, {}, {}, {}, true};
    Server openAI_{LocalRuntime::openAICompatible, {}, {}, {}, {}, {}, {}, true};
    QString status_;
    bool checkEnabled_ = true;
    int statusGeneration_ = 0;
    int checkGeneration_ = 0;
};

}  // namespace tarnix::settings_window
