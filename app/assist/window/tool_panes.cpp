#include "assist/window/tool_panes.h"

#include <QPointer>

#include "assist/calculation/pane/calculation_view.h"
#include "assist/check/pane/check_view.h"
#include "assist/panes/compare_view.h"
#include "assist/panes/convert_view.h"
#include "assist/window/assist_controller.h"
#include "assist/window/tool_bridges.h"

namespace tarnix::assist {

AssistToolPaneParts assistToolPaneParts(AssistToolBridges& bridges) {
    AssistToolPaneParts parts;
    const AssistToolBridgeParts& models = bridges.models();
    parts.worksheet = models.worksheet;
    parts.check = models.check;
    parts.compare = models.compare;
    parts.convert = models.convert;
    const QPointer<AssistToolBridges> self(&bridges);
    parts.calculationActions = [self] {
        return self ? self->calculationActions() : AssistCalculationActions{};
    };
    parts.checkActions = [self] { return self ? self->checkActions() : AssistCheckActions{}; };
    parts.toolActions = [self] { return self ? self->toolActions() : AssistToolActions{}; };
    return parts;
}

QWidget* makeAssistToolPane(AssistPane pane, QWidget* parent, AssistController& controller,
                            const AssistToolPaneParts& parts) {
    const QPointer<AssistController> self(&controller);
    if (pane == AssistPane::calculate && parts.worksheet) {
        AssistCalculationActions actions =
            parts.calculationActions ? parts.calculationActions() : AssistCalculationActions{};
        actions.announce = [self](const QString& text) {
            if (self && self->notify) self->notify(text);
        };
        actions.beep = [self] {
            if (self && self->beep) self->beep();
        };
        AssistConversation* session = &controller.session();
        const QPointer<AssistConversation> weakSession(session);
        auto* view = new AssistCalculationView(
            *parts.worksheet,
            [weakSession] {
                return weakSession ? weakSession->sources() : std::vector<AssistSource>{};
            },
            controller.focusTargets(), std::move(actions), parent);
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
    const AssistToolActions toolActions =
        parts.toolActions ? parts.toolActions() : AssistToolActions{};
    if (pane == AssistPane::compare && parts.compare)
        return followContext(
            new AssistCompareView(*parts.compare, controller.focusTargets(), toolActions, parent));
    if (pane == AssistPane::convert && parts.convert)
        return followContext(
            new AssistConvertView(*parts.convert, controller.focusTargets(), toolActions, parent));
    if (pane == AssistPane::check && parts.check)
        return new AssistCheckView(*parts.check, controller.focusTargets(),
                                   parts.checkActions ? parts.checkActions() : AssistCheckActions{},
                                   parent);
    return nullptr;
}

}  // namespace tarnix::assist
