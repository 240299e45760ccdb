// The assistant's focus ring: question field → context view → the current
// pane's views → question field. Built anew on every Tab from the focus
// registry; nothing is cached.
#pragma once

#include <QWidget>

#include <vector>

#include "assist/ui/focus_targets.h"
#include "assist/window/assist_panes.h"

namespace tarnix::assist {

// The ring's members after the question field: the context text, else the
// page view, then the pane's views; only views that are registered, lie in
// `window` and are visible there (neither they nor an ancestor hidden).
std::vector<QWidget*> assistFocusRing(const AssistFocusTargets& targets, AssistPane pane,
                                      const QWidget* window);

// Where the focus is: 0 the question field, i + 1 the member i that is the
// focused view or holds it, -1 anywhere else.
int assistFocusPosition(const std::vector<QWidget*>& ring, bool questionFocused,
                        const QWidget* focus);

// The position Tab (or Shift+Tab) moves to in a ring of `members` views
// after the question field.
int assistFocusTarget(int position, int members, bool backwards);

}  // namespace tarnix::assist
