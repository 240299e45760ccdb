// The General tab's view: the form of GeneralSettings, drawn from its state
// whenever it changes and when the tab is shown.
#pragma once

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPushButton;

namespace tarnix::settings_window {

class GeneralSettings;

class GeneralTab final : public QWidget {
  public:
    explicit GeneralTab(GeneralSettings& controller, QWidget* parent = nullptr);

    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    GeneralSettings& controller_;
    QCheckBox* launchAtLoginBox_;
    QLabel* launchStatusLabel_;
    QLineEdit* maxResultsField_;
    QSpinBox* maxResultsStepper_;
    QCheckBox* foldersBox_;
    QCheckBox* recentsBox_;
    QCheckBox* sidebarBox_;
    QCheckBox* pinBox_;
    QLabel* clipboardPauseLabel_;
    QCheckBox* hiddenFilesBox_;
    QCheckBox* applicationsBox_;
    QCheckBox* entireDiskBox_;
    QWidget* accessRule_;
    QLabel* accessStatusLabel_;
    QLabel* accessHintLabel_;
    QLabel* panelSizeLabel_;
    QFrame* autoUpdatesRule_;
    QCheckBox* autoUpdatesBox_;
};

}  // namespace tarnix::settings_window
