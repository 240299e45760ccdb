/*
 * Keeps the panel's geometry, the split's sizes and the fraction in the session's chrome in step.
 * Moves and resizes of the window arrive through an event filter and lead to save(); a resize also
 * lays the split out again from the fraction. A divider drag runs the other way: its position is
 * limited, applied, then turned into a fraction and stored. The adjusting_ flag separates the two
 * directions, so that sizes set here are not read back as a drag.
 */
#include "panel/panel_frame.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QWidget>

#include "panel/panel_geometry.h"
#include "panel/panel_session.h"
#include "panel/panel_stores.h"

namespace tarnix::panel {

namespace {

// Read afresh on each restore, since monitors can come and go between two shows.
std::vector<ScreenArea> screenAreas() {
    std::vector<ScreenArea> out;
    for (QScreen* s : QGuiApplication::screens())
        out.push_back({s->geometry(), s->availableGeometry()});
    return out;
}

// A double click on the split's divider.
class DividerDoubleClick final : public QObject {
  public:
    // The handle is the parent, so the filter is deleted along with the handle it watches.
    DividerDoubleClick(QWidget* handle, PanelFrame& frame) : QObject(handle), frame_(frame) {
        handle->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            frame_.resetSplit();
            return true;  // not passed on
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    PanelFrame& frame_;
};

}  // namespace

PanelFrame::PanelFrame(QWidget& panel, PanelSession& session, QSettings* defaults, QObject* parent)
    : QObject(parent), panel_(panel), session_(session), defaults_(defaults) {
    if (defaults_) setFraction(PanelFrameStore::loadFraction(*defaults_));
    panel_.installEventFilter(this);
}

// Does not lay the split out: the fraction read in the constructor takes effect at the next
// applySplit().
void PanelFrame::setSplit(QSplitter* split) {
    split_ = split;
    connect(split, &QSplitter::splitterMoved, this,
            [this](int position, int) { splitMoved(position); });
    // Handle 1 sits between the first and second widgets, so both must be in the splitter by now;
    // otherwise there is no handle and no double click to reset the split.
    if (QSplitterHandle* handle = split->handle(1)) new DividerDoubleClick(handle, *this);
}

bool PanelFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move) {
        save();
    } else if (event->type() == QEvent::Resize) {
        Q_EMIT resized();
        save();
        applySplit();
    }
    return QObject::eventFilter(watched, event);
}

void PanelFrame::restore() {
    std::optional<QRect> stored;
    if (defaults_)
        if (auto frame = PanelFrameStore::loadFrame(*defaults_)) stored = frame->toRect();
    const QPoint mouse = QCursor::pos();
    const std::vector<ScreenArea> screens = screenAreas();
    if (const auto frame = restorableFrame(mouse, screens, stored)) {
        panel_.setGeometry(*frame);
        return;
    }
    // A frame kept from a screen that is gone keeps its size.
    std::optional<ScreenArea> primary;
    if (QScreen* p = QGuiApplication::primaryScreen())
        primary = ScreenArea{p->geometry(), p->availableGeometry()};
    // Example: 800 by 600 stored at (5000, 5000) cannot be restored on a lone 1920 by 1080 screen,
    // but its size is still used for centring. With nothing stored, the panel's current size is
    // used.
    const QSize size = stored && stored->width() >= 100 && stored->height() >= 100 ? stored->size()
                                                                                   : panel_.size();
    if (const auto frame = centredFrame(mouse, screens, primary, size)) {
        if (frame->size() != panel_.size()) panel_.resize(frame->size());
        panel_.move(frame->topLeft());
    }
}

// Stored only while shown; a panel hidden for the screen lock keeps the
// frame it had.
void PanelFrame::save() {
    if (!defaults_ || !panel_.isVisible() ||
        session_.lifecycle() == PanelSession::Lifecycle::hiddenForLock)
        return;
    PanelFrameStore::saveFrame(QRectF(panel_.geometry()), *defaults_);
}

void PanelFrame::setFraction(double fraction) {
    // The whole chrome is copied and set back so that its other fields survive.
    PanelSession::Chrome chrome = session_.chrome();
    chrome.splitFraction = fraction;
    session_.setChrome(chrome);
}

void PanelFrame::applySplit() {
    if (!split_) return;
    const int available = split_->width() - split_->handleWidth();
    // Before the first layout there is no width to share out; the fraction waits for a later call.
    if (available <= 1) return;
    const int position = splitPosition(available, session_.chrome().splitFraction);
    adjusting_ = true;
    split_->setSizes({position, available - position});
    adjusting_ = false;
}

// A drag of the divider stays within the columns' limits and is the only
// thing that stores the split; the window's resizes and our own moves never
// do.
void PanelFrame::splitMoved(int position) {
    if (adjusting_ || !split_) return;
    const int width = split_->width();
    const int available = width - split_->handleWidth();
    if (width <= 1 || available <= 1) return;
    // The lower limit is applied first, then the upper: at width 1000 a drag to 100 becomes 280
    // and one to 900 becomes 680.
    const int limited = splitMaxPosition(width, splitMinPosition(width, position));
    if (limited != position) {
        adjusting_ = true;
        split_->setSizes({limited, available - limited});
        adjusting_ = false;
    }
    // Read back from the splitter, which may settle on other sizes than those asked for. With a
    // handle of 1 in a width of 1000, 280 gives 280 / 999.
    setFraction(double(split_->sizes().value(0)) / double(available));
    if (defaults_) PanelFrameStore::saveFraction(session_.chrome().splitFraction, *defaults_);
}

void PanelFrame::resetSplit() {
    // The fraction must be set before applySplit(), which reads it from the session.
    setFraction(kDefaultSplitFraction);
    if (defaults_) PanelFrameStore::saveFraction(kDefaultSplitFraction, *defaults_);
    applySplit();
}

}  // namespace tarnix::panel

#include "moc_panel_frame.cpp"
