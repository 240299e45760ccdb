// The first-run window's view: draws the Onboarding controller's current
// page and hands every click back to it.
#pragma once

#include <QWidget>

#include <optional>

#include "onboarding/onboarding.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace tarnix::shell {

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
    void rebuildContent(const Onboarding::Page& page);
    void updateContent(const Onboarding::Page& page);

    Onboarding& controller_;
    QLabel* stepLabel_;
    QHBoxLayout* contentRow_;
    QWidget* content_ = nullptr;
    // The page on screen and the parts of it that change while it is shown.
    std::optional<Onboarding::Page> shown_;
    QLabel* fileCount_ = nullptr;
    QCheckBox* loginBox_ = nullptr;
    QLabel* loginStatus_ = nullptr;
    QPushButton* backButton_;
    QPushButton* nextButton_;
};

}  // namespace tarnix::shell
