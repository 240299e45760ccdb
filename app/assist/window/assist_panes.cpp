/*
 * Gives panes their titles, turns raw indexes into panes and announces changes of the current one.
 */
#include "assist/window/assist_panes.h"

namespace tarnix::assist {

QString paneTitle(AssistPane pane) {
    switch (pane) {
        case AssistPane::conversation:
            return QStringLiteral("Conversation");
        case AssistPane::calculate:
            return QStringLiteral("Calculate");
        case AssistPane::compare:
            return QStringLiteral("Compare");
        case AssistPane::convert:
            return QStringLiteral("Convert");
        case AssistPane::check:
            return QStringLiteral("Check");
    }
    return {};
}

std::optional<AssistPane> paneFromRaw(int raw) {
    // Both ends are checked before the cast to an unsigned index: -1 and 5 give none.
    if (raw < 0 || raw >= int(kAssistPanes.size())) return std::nullopt;
    return kAssistPanes[std::size_t(raw)];
}

void AssistPanes::setCurrent(AssistPane pane) {
    if (pane == current_) return;
    // Stored before the signal, so a directly connected slot calling current() gets the new pane.
    current_ = pane;
    Q_EMIT currentChanged(pane);
}

}  // namespace tarnix::assist

#include "moc_assist_panes.cpp"
