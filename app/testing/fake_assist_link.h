// A stand-in for the assistant the panel hosts, for the panel's tests: a
// plain pane and mode control, the draft question and context message kept,
// every call recorded.
#pragma once

#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "panel/assist_link.h"

namespace tarnix::panel {

class FakeAssistLink final : public AssistLink {
  public:
    ~FakeAssistLink() override {
        // The panel owns them once it placed them.
        for (QWidget* w : {pane.data(), mode.data()})
            if (w && !w->parent()) delete w;
    }
    // Made on first use, as the real pane is.
    QWidget* view() override {
        if (!pane) {
            pane = new QWidget;
            pane->setAccessibleName(QStringLiteral("Ask Tarnix"));
        }
        return pane;
    }
    QWidget* modeControl() override {
        if (!mode) mode = new QWidget;
        return mode;
    }
    void setHost(AssistHost* h) override { host = h; }
    bool handleKey(QKeyEvent* event) override {
        // Like the real key table: commands with Ctrl, Return and Tab; typing
        // is the field's.
        const int key = event->key();
        if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
            key == Qt::Key_Meta)
            return false;
        const bool command = (event->modifiers() & Qt::ControlModifier) || key == Qt::Key_Return ||
                             key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
        if (command) keys.push_back(event->keyCombination());
        return command && takesKeys;
    }
    bool handleEscape() override {
        ++escapes;
        if (inspectorsOpen == 0) return false;
        --inspectorsOpen;
        return true;
    }
    void cycleFocus(bool backwards) override { cycles.push_back(backwards); }
    void submitQuestion() override { ++submits; }
    void attach(std::vector<QUrl> urls) override { attached.push_back(std::move(urls)); }
    QString draftQuestion() const override { return draft; }
    void setDraftQuestion(const QString& text) override { draft = text; }
    void setContextMessage(const QString& text) override { contextMessage = text; }
    void advanceTranscriptVersion() override { ++transcriptVersion; }
    void stopAnswering() override { ++stops; }

    AssistHost* host = nullptr;
    std::vector<QKeyCombination> keys;
    bool takesKeys = true;
    int escapes = 0;
    int inspectorsOpen = 0;
    std::vector<bool> cycles;
    int submits = 0;
    std::vector<std::vector<QUrl>> attached;
    QString draft;
    std::optional<QString> contextMessage;
    int transcriptVersion = 0;
    int stops = 0;

  private:
    QPointer<QWidget> pane;
    QPointer<QWidget> mode;
};

}  // namespace tarnix::panel
