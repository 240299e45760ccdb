// QuickLookController: a floating preview window for the selected results,
// kept in step with the selection; the arrow keys step through the items,
// Space and Escape close it. The window shows the preview's Quick Look of
// each item: a thumbnail where one can be made, its name, kind and size.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

#include "panel/action_service.h"
#include "preview/core/quick_look_facts.h"

namespace tarnix::preview {
class QuickLookView;
}

namespace tarnix::actions {

using preview::QuickLookFacts;
using preview::quickLookFacts;

class QuickLookController final : public panel::QuickLookService {
  public:
    QuickLookController() = default;
    ~QuickLookController() override;
    QuickLookController(const QuickLookController&) = delete;
    QuickLookController& operator=(const QuickLookController&) = delete;

    // Shows the items from `index` (clamped), or hides a window already
    // shown; an empty list closes.
    void toggle(std::vector<QUrl> urls, int index) override;
    // New items while the window may be open; an empty list closes.
    void update(std::vector<QUrl> urls, int index) override;
    void close() override;
    // A key pressed in the window; true when taken.
    bool handleKey(int key);

    bool isVisible() const override;
    QWidget* window() const { return window_.data(); }
    const std::vector<QUrl>& urls() const { return urls_; }
    int currentIndex() const { return currentIndex_; }

  private:
    int clamped(int index) const;
    void render();

    std::vector<QUrl> urls_;
    int currentIndex_ = 0;
    QPointer<QWidget> window_;
    QPointer<preview::QuickLookView> view_;
};

}  // namespace tarnix::actions
