#include "actions/quick_look.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnix::actions {
namespace {

// The window hands its keys to the controller first.
class QuickLookWindow final : public QWidget {
  public:
    explicit QuickLookWindow(QuickLookController& owner)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), owner_(owner) {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Quick Look"));
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!owner_.handleKey(event->key())) QWidget::keyPressEvent(event);
    }

  private:
    QuickLookController& owner_;
};

}  // namespace

QuickLookFacts quickLookFacts(const QString& path) {
    const QFileInfo info(path);
    QuickLookFacts facts;
    facts.name = info.fileName();
    if (info.isDir()) {
        facts.kind = QStringLiteral("Folder");
        return facts;
    }
    facts.kind = QMimeDatabase().mimeTypeForFile(info).comment();
    if (info.exists()) facts.size = QLocale().formattedDataSize(info.size());
    return facts;
}

QuickLookController::~QuickLookController() {
    if (window_) delete window_.data();
}

int QuickLookController::clamped(int index) const {
    if (urls_.empty()) return 0;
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
    currentIndex_ = clamped(index);
    if (isVisible()) {
        close();
        return;
    }
    if (!window_) {
        auto* window = new QuickLookWindow(*this);
        auto* layout = new QVBoxLayout(window);
        name_ = new QLabel(window);
        kind_ = new QLabel(window);
        size_ = new QLabel(window);
        for (QLabel* label : {name_.data(), kind_.data(), size_.data()}) {
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
        }
        window->resize(420, 160);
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
    currentIndex_ = clamped(index);
    if (isVisible()) render();
}

void QuickLookController::close() {
    if (!window_) return;
    window_->close();
    window_.clear();
    if (didClose) didClose();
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
    if (next == currentIndex_) return true;
    currentIndex_ = next;
    render();
    if (indexDidChange) indexDidChange(currentIndex_);
    return true;
}

void QuickLookController::render() {
    if (!window_ || urls_.empty()) return;
    const QuickLookFacts facts =
        quickLookFacts(urls_[static_cast<std::size_t>(currentIndex_)].toLocalFile());
    name_->setText(facts.name);
    kind_->setText(facts.kind);
    size_->setText(facts.size);
    size_->setVisible(!facts.size.isEmpty());
    window_->setWindowTitle(facts.name);
}

}  // namespace tarnix::actions
