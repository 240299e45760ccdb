// The Assist tab's view: the form of AssistSettingsController, drawn from
// its state whenever it changes and when the tab is shown.
#pragma once

#include <QWidget>

#include "forms/settings_form.h"
#include "settings_window/assist_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnix::settings_window {

class AssistTab final : public QWidget {
  public:
    explicit AssistTab(AssistSettingsController& controller, QWidget* parent = nullptr);

    void redraw();

    QComboBox* modePopup() const { return modePopup_; }
    QComboBox* runtimePopup() const { return runtimePopup_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct ServerRows {
        LocalRuntime runtime;
        QLineEdit* url = nullptr;
        QLabel* urlError = nullptr;
        QComboBox* model = nullptr;
        QPushButton* refresh = nullptr;
        QLineEdit* context = nullptr;
        QLabel* contextError = nullptr;
        std::vector<QWidget*> rows = {};
        QWidget* urlErrorRow = nullptr;
        QWidget* contextErrorRow = nullptr;
    };
    void addServerRows(ServerRows& server, forms::SettingsForm& form, const QString& urlTitle,
                       const QString& urlLabel, const QString& modelLabel,
                       const QString& refreshLabel, const QString& hint);
    void drawServer(ServerRows& rows);
    QLabel* label(AssistSettingsController::Element element) const;

    AssistSettingsController& controller_;
    QComboBox* modePopup_;
    QComboBox* runtimePopup_;
    ServerRows ollama_{LocalRuntime::ollama};
    ServerRows openAI_{LocalRuntime::openAICompatible};
    QCheckBox* imagesBox_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QWidget* onDeviceRow_ = nullptr;
    QWidget* advancedRow_ = nullptr;
    QWidget* checkRow_ = nullptr;
};

}  // namespace tarnix::settings_window
