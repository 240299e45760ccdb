// The first-run window's view: draws the Onboarding controller's current
// page and hands every click back to it.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace tarnix::shell {

class Onboarding;

class OnboardingWindow final : public QWidget {
  public:
    explicit OnboardingWindow(Onboarding& controller);

    // Draws the controller's page again.
    void redraw();
    void centerOnScreen();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    Onboarding& controller_;
    QLabel* stepLabel_;
    QHBoxLayout* contentRow_;
    QWidget* content_ = nullptr;
    QPushButton* backButton_;
    QPushButton* nextButton_;
};

}  // namespace tarnix::shell
