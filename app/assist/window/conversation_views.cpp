/*
 * Builds the pane's widgets from the session, conversation and tool bridges held by the factory
 * and from the site given with each call. Nothing is cached: a second call makes a second widget,
 * and for the chooser and the recovery bar it also replaces the entry in the focus registry.
 */
#include "assist/window/conversation_views.h"

#include "assist/window/context_column.h"
#include "assist/window/mode_chooser.h"
#include "assist/window/recovery_bar.h"
#include "assist/window/status_bar.h"
#include "assist/window/tool_panes.h"
#include "assist/window/transcript_surface.h"

namespace tarnix::assist {

QWidget* AssistSessionViews::contextColumn(const AssistViewSite& site) {
    return new AssistContextColumn(session_, site.commands, &site.focus, site.parent);
}

QWidget* AssistSessionViews::transcript(const AssistViewSite& site) {
    AssistViewCommands& commands = site.commands;
    // The lambda captures the commands, not the site, so the site may go after this call, but the
    // commands must outlive the surface.
    return new AssistTranscriptSurface(
        session_, &site.focus, [&commands](const QUrl& url) { return commands.openURL(url); },
        site.parent);
}

// The chooser and the recovery bar ask for an action: the focus ring visits
// them first.
QWidget* AssistSessionViews::modeChooser(const AssistViewSite& site) {
    auto* chooser = new AssistModeChooser(session_, site.parent);
    site.focus.modeChooser = chooser;
    return chooser;
}

QWidget* AssistSessionViews::recoveryBar(const AssistViewSite& site) {
    auto* bar = new AssistRecoveryBar(session_, site.commands, site.parent);
    site.focus.recoveryBar = bar;
    return bar;
}

QWidget* AssistSessionViews::statusBar(const AssistViewSite& site, bool inTool) {
    return new AssistStatusBar(session_, site.commands, inTool, site.parent);
}

QWidget* AssistSessionViews::toolPane(AssistPane pane, const AssistViewSite& site) {
    // Callers must be ready for null here.
    if (!tools_) return nullptr;
    return makeAssistToolPane(pane, site.parent, conversation_, site.focus, *tools_);
}

}  // namespace tarnix::assist
