// PanelAssist: the panel's side of the assistant it hosts. It places the
// assistant's view in the panel's body and its answer-source control in the
// query row, is the assistant's AssistHost (the search field is the
// question field while the assistant is shown), brings the question, the
// selected file or a word about it to the assistant when the panel switches
// to it, and takes the keys of the assistant view. It also holds the ask
// card that Ctrl+J shows over a selected file.
//
// Which view is up stays with the controller, which switches views and asks
// this part for the assistant's side. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "engine_client/records.h"
#include "panel/ask_selection_card_host.h"
#include "panel/assist_link.h"

class QHBoxLayout;
class QKeyEvent;
class QVBoxLayout;

namespace tarnix::panel {

class ActionService;
class PanelCommandTable;
class PanelHost;
class SearchField;
class SettingsOpener;

class PanelAssist final : public QObject, private AssistHost {
    Q_OBJECT
  public:
    struct Links {
        PanelHost& host;
        SearchField& field;
        const PanelCommandTable& commands;
        AssistLink* assist = nullptr;        // null: no assistant, Ctrl+J does nothing
        SettingsOpener* settings = nullptr;  // null: "Open Assist Settings" does nothing
        ActionService* actions = nullptr;    // null: nothing is spoken
    };
    explicit PanelAssist(Links links, QObject* parent = nullptr);
    ~PanelAssist() override;

    bool available() const { return links_.assist != nullptr; }
    // The assistant's view inserted into the body, its control into the
    // query row (both hidden), and the ask card over `cardParent`.
    void build(QVBoxLayout* bodyLayout, QHBoxLayout* queryRow, QWidget* cardParent,
               AskCardFactory askCard);
    AskSelectionCardHost* askCard() const { return askCard_; }

    // Ctrl+J on a file: the ask card for it; false when the hit is no file
    // to ask about (a folder, a file in the Trash).
    bool showAskCard(const engine_client::Hit& hit);
    // The panel switched to the assistant: its question in the field, the
    // file selected in the search attached (or a word why not).
    void entered(bool attachingSelection, const std::optional<QString>& question,
                 const std::optional<engine_client::Hit>& selected);
    // The assistant's parts shown or hidden with the view, the field named
    // as the question field.
    void applyChrome(bool shown);
    // The panel is shown again on the assistant: it comes back as it was
    // left, its question in the field.
    void reshown();
    void focusQuestionField();
    // The assistant view's keys.
    bool handleKey(QKeyEvent* event);

  Q_SIGNALS:
    // Ctrl+J in the assistant: back to the search.
    void searchRequested();

  private:
    // AssistHost.
    std::optional<platform::ForeignWindow> previousApplication() const override;
    void focusQuestion() override { focusQuestionField(); }
    bool questionIsFocused() const override;
    void openAssistSettings() override;
    void setModalPresented(bool up) override;
    QWidget* hostWindow() const override;
    void dismissOverlay() override;
    void showQuestion(const QString& text) override;

    Links links_;
    AskSelectionCardHost* askCard_ = nullptr;
};

}  // namespace tarnix::panel
