/*
 * Keeps one preview window in step with a list of files and a current position. toggle() and
 * update() replace the list and clamp the position, and handleKey() moves it; each then has
 * render() show the current item. The window is built at the first showing and afterwards only
 * hidden, so its view is reused. Listeners learn of key steps and of closing through signals.
 */
#include "actions/quick_look.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "preview/ui/quick_look_view.h"
#include "style/glass.h"

namespace tarnix::actions {
namespace {

// The window hands its keys to the controller first.
class QuickLookWindow final : public QWidget {
  public:
    explicit QuickLookWindow(QuickLookController& owner)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), owner_(owner) {
        setWindowTitle(QStringLiteral("Quick Look"));
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Keys the controller does not take go on to Qt's own handling.
        if (!owner_.handleKey(event->key())) QWidget::keyPressEvent(event);
    }

  private:
    QuickLookController& owner_;
};

}  // namespace

// The window has no parent to delete it and holds a reference to this controller, so it must go
// first.
QuickLookController::~QuickLookController() {
    if (window_) delete window_.data();
}

int QuickLookController::clamped(int index) const {
    if (urls_.empty()) return 0;
    // With 3 items, 7 becomes 2 and -1 becomes 0.
    return std::clamp(index, 0, static_cast<int>(urls_.size()) - 1);
}

bool QuickLookController::isVisible() const {
    return window_ && window_->isVisible();
}

void QuickLookController::toggle(std::vector<QUrl> urls, int index) {
    urls_ = std::move(urls);
    if (urls_.empty()) {
        close();
        return;
    }
    // Items and position are taken over even when the call then hides the window.
    currentIndex_ = clamped(index);
    if (isVisible()) {
        close();
        return;
    }
    if (!window_) {
        auto* window = new QuickLookWindow(*this);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        preview::PreviewAppearance appearance;
        appearance.isDark = [] { return panel::Glass::isDark(); };
        view_ = new preview::QuickLookView(appearance, window);
        layout->addWidget(view_);
        window->resize(420, 420);
        window_ = window;
    }
    render();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QuickLookController::update(std::vector<QUrl> urls, int index) {
    urls_ = std::move(urls);
    if (urls_.empty()) {
        currentIndex_ = 0;
        close();
        return;
    }
    // A hidden window only stores the new state.
    currentIndex_ = clamped(index);
    if (isVisible()) render();
}

void QuickLookController::close() {
    // The window is kept hidden for the next time and goes with the
    // controller, so its preview's work ends before it does.
    if (!isVisible()) return;
    window_->hide();
    Q_EMIT didClose();
}

bool QuickLookController::handleKey(int key) {
    int step = 0;
    switch (key) {
        case Qt::Key_Space:
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
            step = 1;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            step = -1;
            break;
        default:
            return false;
    }
    const int next = clamped(currentIndex_ + step);
    // At either end the key still counts as taken, but nothing is drawn and no signal is sent.
    if (next == currentIndex_) return true;
    currentIndex_ = next;
    render();
    // Sent after the position and the view have changed, so a listener that asks for
    // currentIndex() gets the new one.
    Q_EMIT indexDidChange(currentIndex_);
    return true;
}

void QuickLookController::render() {
    if (!window_ || urls_.empty()) return;
    const QString path = urls_[static_cast<std::size_t>(currentIndex_)].toLocalFile();
    view_->show(path);
    // The title is read from the view's label, so the view must show the item first.
    window_->setWindowTitle(view_->nameLabel()->text());
}

}  // namespace tarnix::actions
