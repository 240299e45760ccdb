#include "panel/panel_assist.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "chrome/search_chrome.h"
#include "chrome/search_field.h"
#include "log/tarnix_log.h"
#include "panel/action_service.h"
#include "panel/panel_commands.h"
#include "panel/panel_host.h"
#include "panel/settings_opener.h"

namespace tarnix::panel {

namespace {

const QString kAssistHelp = QStringLiteral(
    "Type a question about the context on the left and press Return. Ctrl+J returns to file "
    "search. Escape closes Tarnix and keeps this session.");

bool isFolder(const engine_client::Hit& hit) {
    return hit.kind == 2;
}
bool isDeleted(const engine_client::Hit& hit) {
    return hit.hitFlags & 0x10;
}

}  // namespace

PanelAssist::PanelAssist(Links links, QObject* parent) : QObject(parent), links_(links) {}

PanelAssist::~PanelAssist() {
    // The assistant may outlive the panel.
    if (links_.assist) links_.assist->setHost(nullptr);
}

// The assistant's pane in the body beside the search's, its answer-source
// control in the query row; the panel is the assistant's host.
void PanelAssist::build(QVBoxLayout* bodyLayout, QHBoxLayout* queryRow, QWidget* cardParent,
                        AskCardFactory askCard) {
    askCard_ = new AskSelectionCardHost(std::move(askCard), cardParent);
    if (!links_.assist) return;
    AssistLink& assist = *links_.assist;
    QWidget* view = assist.view();
    view->setParent(bodyLayout->parentWidget());
    bodyLayout->insertWidget(1, view, 1);
    view->hide();
    QWidget* mode = assist.modeControl();
    mode->setParent(queryRow->parentWidget());
    queryRow->insertWidget(1, mode, 0, Qt::AlignVCenter);
    mode->hide();

    assist.setHost(this);
    // The question is the field's text while the assistant is shown.
    connect(&links_.field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!links_.host.searchViewShown()) links_.assist->setDraftQuestion(text);
    });
}

bool PanelAssist::showAskCard(const engine_client::Hit& hit) {
    if (isFolder(hit) || isDeleted(hit)) return false;
    const QPointer<PanelAssist> self(this);
    askCard_->show(QUrl::fromLocalFile(QString::fromStdString(hit.path)), [self] {
        if (self) self->links_.field.setFocus(Qt::OtherFocusReason);
    });
    return true;
}

void PanelAssist::entered(bool attachingSelection, const std::optional<QString>& question,
                          const std::optional<engine_client::Hit>& selected) {
    AssistLink& assist = *links_.assist;
    if (question && !question->isEmpty()) assist.setDraftQuestion(*question);
    links_.field.setText(assist.draftQuestion());
    focusQuestionField();
    if (attachingSelection) {
        if (!selected)
            assist.setContextMessage(
                QStringLiteral("No file was selected in search. Add a document with ") +
                keyLegend(QStringLiteral("⌘O")) + QStringLiteral("."));
        else if (isFolder(*selected))
            assist.setContextMessage(QStringLiteral("“") +
                                     QString::fromStdString(selected->basename) +
                                     QStringLiteral("” is a folder. Choose a text document."));
        else
            assist.attach({QUrl::fromLocalFile(QString::fromStdString(selected->path))});
    }
    if (links_.actions)
        links_.actions->announce(QStringLiteral(
            "Ask Tarnix. Add context on the left, type a question, and press Return."));
    shell::TarnixLog::event(shell::TarnixLog::Logger::overlay, "assist: opened");
}

void PanelAssist::applyChrome(bool shown) {
    if (!links_.assist) return;
    links_.assist->view()->setVisible(shown);
    links_.assist->modeControl()->setVisible(shown);
    if (!shown) return;
    askCard_->hide();
    // The question is plain text: no style of the last query stays on it.
    SearchField& field = links_.field;
    field.clearPresentation();
    field.setPlaceholderText(QStringLiteral("Ask about your context…"));
    field.setAccessibleName(QStringLiteral("Ask Tarnix"));
    field.setToolTip(kAssistHelp);
    field.setAccessibleDescription(kAssistHelp);
    links_.assist->advanceTranscriptVersion();
}

void PanelAssist::reshown() {
    if (!links_.assist) return;
    links_.assist->advanceTranscriptVersion();
    links_.field.setText(links_.assist->draftQuestion());
}

void PanelAssist::focusQuestionField() {
    SearchField& field = links_.field;
    field.setFocus(Qt::OtherFocusReason);
    field.deselect();
    field.setCursorPosition(int(field.text().size()));
}

// The assistant view's keys: the panel keeps Ctrl+Shift+P; Escape, unless
// the focused field claims it, closes an inspector, else hides the panel
// (the session stays); Ctrl+J goes back to the search; every other key is
// the assistant's or the focused view's.
bool PanelAssist::handleKey(QKeyEvent* event) {
    if (const PanelCommand* command = links_.commands.forPanelKey(*event);
        command && command->id == "panel.pin")
        return PanelCommandTable::perform(*command, SearchCommand{});
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape) {
        // A field with an Escape of its own (an amount's value being
        // edited, the split fields) claims it as it would over a shortcut.
        if (QWidget* focus = QApplication::focusWidget()) {
            QKeyEvent claim(QEvent::ShortcutOverride, event->key(), event->modifiers());
            claim.ignore();
            QCoreApplication::sendEvent(focus, &claim);
            if (claim.isAccepted()) return false;
        }
        if (!links_.assist->handleEscape()) links_.host.hidePanel(true, false);
        return true;
    }
    if (event->key() == Qt::Key_J && modifiers == Qt::ControlModifier) {
        Q_EMIT searchRequested();
        return true;
    }
    return links_.assist->handleKey(event);
}

// AssistHost

std::optional<platform::ForeignWindow> PanelAssist::previousApplication() const {
    return links_.host.previousApplication();
}

bool PanelAssist::questionIsFocused() const {
    return QApplication::focusWidget() == &links_.field;
}

void PanelAssist::openAssistSettings() {
    if (links_.settings) links_.settings->showAssistSettings();
}

void PanelAssist::setModalPresented(bool up) {
    links_.host.dialogPresented(up);
}

QWidget* PanelAssist::hostWindow() const {
    return links_.host.panelWindow();
}

void PanelAssist::dismissOverlay() {
    links_.host.hidePanel(true, false);
}

void PanelAssist::showQuestion(const QString& text) {
    if (!links_.host.searchViewShown() && links_.field.text() != text) links_.field.setText(text);
}

}  // namespace tarnix::panel

#include "moc_panel_assist.cpp"
