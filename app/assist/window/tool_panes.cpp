#include "assist/window/tool_panes.h"

#include <QPointer>

#include "assist/calculation/pane/calculation_view.h"
#include "assist/check/pane/check_view.h"
#include "assist/panes/compare_view.h"
#include "assist/panes/convert_view.h"
#include "assist/window/assist_controller.h"
#include "assist/window/tool_bridges.h"

namespace tarnix::assist {

QWidget* makeAssistToolPane(AssistPane pane, QWidget* parent, AssistController& controller,
                            AssistToolBridges& bridges) {
    const AssistToolBridgeParts& models = bridges.models();
    if (pane == AssistPane::calculate && models.worksheet) {
        AssistConversation* session = &controller.session();
        const QPointer<AssistConversation> weakSession(session);
        auto* view = new AssistCalculationView(
            *models.worksheet,
            [weakSession] {
                return weakSession ? weakSession->sources() : std::vector<AssistSource>{};
            },
            controller.focusTargets(), bridges, parent);
        // The empty state names what the context holds.
        QObject::connect(session, &AssistConversation::sourcesChanged, view,
                         &AssistCalculationView::refresh);
        return view;
    }
    // The pickers name the context's texts: a new context redraws them.
    const auto followContext = [&controller](auto* view) {
        QObject::connect(&controller.session(), &AssistConversation::sourcesChanged, view,
                         [view] { view->refresh(); });
        return view;
    };
    if (pane == AssistPane::compare && models.compare)
        return followContext(
            new AssistCompareView(*models.compare, controller.focusTargets(), bridges, parent));
    if (pane == AssistPane::convert && models.convert)
        return followContext(
            new AssistConvertView(*models.convert, controller.focusTargets(), bridges, parent));
    if (pane == AssistPane::check && models.check)
        return new AssistCheckView(*models.check, controller.focusTargets(), bridges, parent);
    return nullptr;
}

}  // namespace tarnix::assist
