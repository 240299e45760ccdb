#include "assist/window/focus_ring.h"

#include <QAbstractItemView>

namespace tarnix::assist {

namespace {

bool shownIn(const QWidget* view, const QWidget* window) {
    return view && view->window() == window && view->isVisible();
}

}  // namespace

std::vector<QWidget*> assistFocusRing(const AssistFocusTargets& t, AssistPane pane,
                                      const QWidget* window) {
    std::vector<QWidget*> ring;
    if (shownIn(t.contextText, window))
        ring.push_back(t.contextText);
    else if (shownIn(t.pdfView, window))
        ring.push_back(t.pdfView);
    const auto keep = [&](std::initializer_list<QWidget*> views) {
        for (QWidget* view : views)
            if (shownIn(view, window)) ring.push_back(view);
    };
    switch (pane) {
        case AssistPane::conversation:
            keep({t.transcript});
            break;
        case AssistPane::calculate:
            keep({t.amountTable.data(), t.splitField.data(), t.calculationResult.data()});
            break;
        case AssistPane::compare:
            keep({t.compareOriginal.data(), t.compareChanged.data(), t.compareMode.data(),
                  t.comparisonText.data()});
            break;
        case AssistPane::convert:
            keep({t.convertSource.data(), t.convertConversion.data(), t.conversionOutput.data()});
            break;
        case AssistPane::check:
            keep({t.checkBrief.data(), t.checkDraft.data(), t.checkReport.data()});
            break;
    }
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
    if (backwards) return position < 1 ? m - 1 : position - 1;
    return (position + 1) % m;
}

}  // namespace tarnix::assist
