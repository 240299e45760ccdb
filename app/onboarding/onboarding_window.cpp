#include "onboarding/onboarding_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "forms/settings_form.h"
#include "onboarding/onboarding.h"
#include "platform/appearance/appearance.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::shell {

namespace {

// The settings forms' label, wrapping to the page's width.
QLabel* makeLabel(const std::string& text, bool secondary, int pointSize, QWidget* parent) {
    QLabel* label = forms::makeLabel(QString::fromStdString(text), secondary, pointSize, parent);
    label->setWordWrap(true);
    label->setMinimumHeight(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);  // exactly its lines at the page's width
    label->setSizePolicy(policy);
    return label;
}

}  // namespace

OnboardingWindow::OnboardingWindow(Onboarding& controller) : controller_(controller) {
    setWindowTitle("Welcome to Tarnix");
    setAccessibleName("Welcome to Tarnix");
    setFixedSize(560, 520);
    // Light or dark as the desktop prefers, as the panel and settings are.
    setPalette(panel::Glass::windowPalette());
    if (platform::Appearance* appearance = panel::Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this,
                [this] { setPalette(panel::Glass::windowPalette()); });

    stepLabel_ = new QLabel(this);
    stepLabel_->setTextFormat(Qt::PlainText);
    stepLabel_->setFont(panel::TarnixTypography::font(12, QFont::Medium));
    stepLabel_->setForegroundRole(QPalette::PlaceholderText);

    backButton_ = new QPushButton("Back", this);
    nextButton_ = new QPushButton("Continue", this);
    nextButton_->setDefault(true);
    backButton_->setFont(panel::TarnixTypography::font(13, QFont::Normal));
    nextButton_->setFont(panel::TarnixTypography::font(13, QFont::Normal));
    connect(backButton_, &QPushButton::clicked, this, [this] { controller_.goBack(); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { controller_.goForward(); });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(backButton_);
    buttons->addWidget(nextButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 24, 24, 22);
    layout->setSpacing(18);
    layout->addWidget(stepLabel_);
    contentRow_ = new QHBoxLayout;
    contentRow_->setContentsMargins(0, 0, 6, 0);  // 30 from the right edge, as on the left
    layout->addLayout(contentRow_, 1);
    layout->addSpacing(2);  // at least 20 between the content and the buttons
    layout->addLayout(buttons);
}

void OnboardingWindow::centerOnScreen() {
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

namespace {

void setTextIfChanged(QLabel* label, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (label->text() != shown) label->setText(shown);
}

// Pages that differ only in what changes while a step is shown: the file
// count as the index grows, the login checkbox and its status line.
bool sameLayout(Onboarding::Page a, const Onboarding::Page& b) {
    if (a.fileCount.empty() != b.fileCount.empty()) return false;
    a.fileCount = b.fileCount;
    a.loginChecked = b.loginChecked;
    a.loginStatus = b.loginStatus;
    return a == b;
}

}  // namespace

void OnboardingWindow::redraw() {
    // Only what changed is set again: a screen reader reads a label anew on
    // every change, and a rebuilt page loses the focus.
    const Onboarding::Page page = controller_.page();
    if (shown_ && page == *shown_) return;
    setTextIfChanged(stepLabel_, page.stepLabel);
    if (stepLabel_->accessibleName() != stepLabel_->text())
        stepLabel_->setAccessibleName(stepLabel_->text());
    backButton_->setVisible(page.backVisible);
    if (nextButton_->text() != QString::fromStdString(page.nextTitle))
        nextButton_->setText(QString::fromStdString(page.nextTitle));
    if (content_ != nullptr && shown_ && sameLayout(*shown_, page))
        updateContent(page);
    else
        rebuildContent(page);
    shown_ = page;
}

void OnboardingWindow::updateContent(const Onboarding::Page& page) {
    if (fileCount_ != nullptr) setTextIfChanged(fileCount_, page.fileCount);
    if (loginBox_ != nullptr && loginBox_->isChecked() != page.loginChecked)
        loginBox_->setChecked(page.loginChecked);
    if (loginStatus_ != nullptr) setTextIfChanged(loginStatus_, page.loginStatus);
}

void OnboardingWindow::rebuildContent(const Onboarding::Page& page) {
    // A fresh content widget per page; the old one may hold the button whose
    // click is being handled, so it goes once that is over.
    if (content_ != nullptr) {
        contentRow_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    fileCount_ = nullptr;
    loginBox_ = nullptr;
    loginStatus_ = nullptr;
    content_ = new QWidget(this);
    content_->setObjectName("content");
    auto* contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(14);  // every label as wide as the content, so long texts wrap
    contentRow_->addWidget(content_);
    auto* title = makeLabel(page.title, false, 24, content_);
    title->setFont(panel::TarnixTypography::font(24, QFont::DemiBold));
    title->setWordWrap(false);
    contentLayout_->addWidget(title);
    contentLayout_->addWidget(makeLabel(page.body, false, 13, content_));
    if (!page.secondary.empty())
        contentLayout_->addWidget(makeLabel(page.secondary, true, 13, content_));
    if (!page.fileCount.empty()) {
        fileCount_ = makeLabel(page.fileCount, false, 15, content_);
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(15);
        f.setWeight(QFont::Medium);
        fileCount_->setFont(f);
        fileCount_->setObjectName("fileCount");
        contentLayout_->addWidget(fileCount_);
    }
    if (page.loginCheckbox) {
        loginBox_ = forms::makeCheckbox(
            "Start Tarnix at login", [this](bool on) { controller_.launchAtLoginToggled(on); },
            content_);
        loginBox_->setChecked(page.loginChecked);
        contentLayout_->addWidget(loginBox_);
        loginStatus_ = makeLabel(page.loginStatus, true, 13, content_);
        contentLayout_->addWidget(loginStatus_);
    }
    if (!page.buttons.empty()) {
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        for (const Onboarding::Button& b : page.buttons) {
            const Onboarding::Action action = b.action;
            QPushButton* button = forms::makeButton(
                QString::fromStdString(b.title), [this, action] { controller_.perform(action); },
                content_);
            column->addWidget(button, 0, Qt::AlignLeft);
        }
        contentLayout_->addLayout(column);
    }
    contentLayout_->addStretch(1);
    content_->show();  // with its children, all made while it was hidden
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event) {
    // Return is the key of the next button, wherever the focus is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        controller_.goForward();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    controller_.windowClosed();
}

}  // namespace tarnix::shell
