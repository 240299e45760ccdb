// FakePanelWindowEvents: the panel window's events for tests of the window;
// it records each event and takes the keys and drops it is told to.
#pragma once

#include <QKeyEvent>

#include <string>
#include <vector>

#include "panel/panel_window_events.h"

namespace tarnix::panel {

class FakePanelWindowEvents final : public PanelWindowEvents {
  public:
    bool keyEquivalent(QKeyEvent* event) override {
        keys.push_back(event->key());
        return takeKeys;
    }
    void didOrderOut() override { events.push_back("ordered out"); }
    void focusLost() override { events.push_back("focus lost"); }
    bool filesDropped(const std::vector<QUrl>& files) override {
        dropped.push_back(files);
        return takeDrops;
    }

    bool takeKeys = false;
    bool takeDrops = true;
    std::vector<int> keys;
    std::vector<std::string> events;
    std::vector<std::vector<QUrl>> dropped;
};

}  // namespace tarnix::panel
