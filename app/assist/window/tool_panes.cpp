/*
 * Turns a pane choice into a fresh widget over the model that the tool bridges hold for it. Each
 * branch tests the pane and its model together, so a missing model falls through to null, as does
 * a pane without a branch, and the caller has to handle that. The calculate, compare and convert
 * views are also connected to the conversation, so that a change of its sources refreshes them.
 */
#include "assist/window/tool_panes.h"

#include <QPointer>

#include "assist/calculation/pane/calculation_view.h"
#include "assist/check/pane/check_view.h"
#include "assist/panes/compare_view.h"
#include "assist/panes/convert_view.h"
#include "assist/window/tool_bridges.h"

namespace tarnix::assist {

QWidget* makeAssistToolPane(AssistPane pane, QWidget* parent, AssistConversation& conversation,
                            AssistFocusTargets& focus, AssistToolBridges& bridges) {
    const AssistToolBridgeParts& models = bridges.models();
    if (pane == AssistPane::calculate && models.worksheet) {
        AssistConversation* session = &conversation;
        // Should the callback below run after the conversation is gone, it yields an empty list
        // instead of reading a dead object.
        const QPointer<AssistConversation> weakSession(session);
        auto* view = new AssistCalculationView(
            *models.worksheet,
            [weakSession] {
                return weakSession ? weakSession->sources() : std::vector<AssistSource>{};
            },
            focus, bridges, parent);
        // The empty state names what the context holds.
        QObject::connect(session, &AssistConversation::sourcesChanged, view,
                         &AssistCalculationView::refresh);
        return view;
    }
    // The pickers name the context's texts: a new context redraws them.
    const auto followContext = [&conversation](auto* view) {
        QObject::connect(&conversation, &AssistConversation::sourcesChanged, view,
                         [view] { view->refresh(); });
        return view;
    };
    if (pane == AssistPane::compare && models.compare)
        return followContext(new AssistCompareView(*models.compare, focus, bridges, parent));
    if (pane == AssistPane::convert && models.convert)
        return followContext(new AssistConvertView(*models.convert, focus, bridges, parent));
    if (pane == AssistPane::check && models.check)
        return new AssistCheckView(*models.check, focus, bridges, parent);
    return nullptr;
}

}  // namespace tarnix::assist
