/*
 * Lists the widgets Tab should visit and works out where Tab moves next. assistFocusRing gathers
 * stops area by area through collectStops, which descends in layout order and ends a branch at the
 * first stop it meets. assistFocusPosition then turns the current focus into a position on that
 * list, and assistFocusTarget turns this into the next position. Position 0 is the question field,
 * which is not on the list, so member i has position i + 1.
 */
#include "assist/window/focus_ring.h"

#include <QLayout>
#include <QScrollArea>

#include <algorithm>

namespace tarnix::assist {

namespace {

bool shownIn(const QWidget* view, const QWidget* window) {
    // isVisibleTo asks whether the view would show if the window did, so a window that is not yet
    // shown still has stops.
    return view && window && view->window() == window && view->isVisibleTo(window);
}

// The view that takes the focus when `view` is given it.
const QWidget* focusTaker(const QWidget* view) {
    while (view->focusProxy()) view = view->focusProxy();
    return view;
}

bool stopsTab(const QWidget* view) {
    const QWidget* taker = focusTaker(view);
    return view->isEnabled() && taker->isEnabled() && (taker->focusPolicy() & Qt::TabFocus);
}

void appendLaidOut(const QLayout* layout, std::vector<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            out.push_back(w);
        else if (const QLayout* inner = item->layout())
            appendLaidOut(inner, out);
    }
}

// A view's children in the order they are drawn: those of its layouts
// first, then any placed by hand.
std::vector<QWidget*> orderedChildren(const QWidget* view) {
    std::vector<QWidget*> children;
    // A scroll area's own children are its viewport and scroll bars, so only the widget set on it
    // is followed.
    if (const auto* scroll = qobject_cast<const QScrollArea*>(view)) {
        if (scroll->widget()) children.push_back(scroll->widget());
        return children;
    }
    if (const QLayout* layout = view->layout()) appendLaidOut(layout, children);
    for (QObject* child : view->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // A dialog parented to the view is a window of its own and is left out; the search keeps
        // laid-out views from being listed twice.
        if (w && !w->isWindow() && std::find(children.begin(), children.end(), w) == children.end())
            children.push_back(w);
    }
    return children;
}

void collectStops(QWidget* view, const QWidget* window, bool isArea, std::vector<QWidget*>& out) {
    if (!shownIn(view, window)) return;
    // A scroll area of views (not a text view) is only where they sit.
    if (!isArea && !qobject_cast<const QScrollArea*>(view) && stopsTab(view)) {
        out.push_back(view);
        return;
    }
    for (QWidget* child : orderedChildren(view)) collectStops(child, window, false, out);
}

}  // namespace

std::vector<QWidget*> assistFocusStops(QWidget* area, const QWidget* window) {
    std::vector<QWidget*> stops;
    if (area) collectStops(area, window, true, stops);
    return stops;
}

std::vector<QWidget*> assistFocusRing(const AssistFocusTargets& t, const AssistFocusAreas& areas,
                                      const QWidget* window) {
    std::vector<QWidget*> ring;
    const auto add = [&](QWidget* area, bool isArea) {
        std::vector<QWidget*> stops;
        if (area) collectStops(area, window, isArea, stops);
        // A chooser inside the conversation column is met twice: the first meeting fixes its
        // place, the later one is dropped.
        for (QWidget* stop : stops)
            if (std::find(ring.begin(), ring.end(), stop) == ring.end()) ring.push_back(stop);
    };
    add(t.modeChooser, true);
    add(t.recoveryBar, true);
    add(areas.answerSource, false);
    add(areas.contextColumn, true);
    add(areas.conversationColumn, true);
    return ring;
}

int assistFocusPosition(const std::vector<QWidget*>& ring, bool questionFocused,
                        const QWidget* focus) {
    if (questionFocused) return 0;
    if (!focus) return -1;
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (ring[i] == focus || ring[i]->isAncestorOf(focus)) return int(i) + 1;
    return -1;
}

int assistFocusTarget(int position, int members, bool backwards) {
    const int m = members + 1;
    // With 13 members m is 14: backwards, both 0 and -1 give 13; forwards, 13 wraps to 0 and -1
    // gives 0.
    if (backwards) return position < 1 ? m - 1 : position - 1;
    return (position + 1) % m;
}

}  // namespace tarnix::assist
