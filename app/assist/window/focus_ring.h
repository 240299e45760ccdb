// The assistant's focus ring: question field → what asks for an answer (the
// answer-source chooser, a failed answer's recoveries) → the answer-source
// control → the context column → the conversation column → question field.
// Every control the pane shows is on it, in the order of its layouts (the
// order it is drawn in: top to bottom, left to right). Built anew on every
// Tab; nothing is cached.
#pragma once

#include <QWidget>

#include <vector>

#include "assist/ui/focus_targets.h"

namespace tarnix::assist {

// The parts of the pane the ring walks after the chooser and the recoveries;
// any may be absent.
struct AssistFocusAreas {
    QWidget* answerSource = nullptr;
    QWidget* contextColumn = nullptr;
    QWidget* conversationColumn = nullptr;
};

// The views of `area` that Tab stops at, in the order of its layouts: each
// takes the focus by Tab (itself or the view it hands its focus to), is
// enabled, lies in `window` and is shown there. A view inside one that stops
// is part of it (the cells of a table, the segments of a switch).
std::vector<QWidget*> assistFocusStops(QWidget* area, const QWidget* window);

// The ring's members after the question field: the chooser and the
// recovery bar registered in `targets`, then the areas; each view once.
std::vector<QWidget*> assistFocusRing(const AssistFocusTargets& targets,
                                      const AssistFocusAreas& areas, const QWidget* window);

// Where the focus is: 0 the question field, i + 1 the member i that is the
// focused view or holds it, -1 anywhere else.
int assistFocusPosition(const std::vector<QWidget*>& ring, bool questionFocused,
                        const QWidget* focus);

// The position Tab (or Shift+Tab) moves to in a ring of `members` views
// after the question field.
int assistFocusTarget(int position, int members, bool backwards);

}  // namespace tarnix::assist
