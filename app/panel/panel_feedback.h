// PanelFeedback: where the panel's refusal beep goes (an action refused, a
// file gone). The program leaves it to the system's beep; tests count it.
//
// Main thread only.
#pragma once

namespace tarnix::panel {

class PanelFeedback {
  public:
    virtual ~PanelFeedback() = default;
    virtual void beep() = 0;
};

}  // namespace tarnix::panel
