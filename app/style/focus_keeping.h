// Disabling a control a keyboard user is on, without losing them.
//
// Qt hands the focus of a control that is disabled to the next one in the
// Tab chain, which may be a tab of the window's bar or a field far away: a
// screen reader then reads a place the user never went to. A control that
// has the focus stays focused instead, refusing presses and dimmed, until
// the focus leaves it (then it is disabled as usual) or it is enabled again.
#pragma once

class QWidget;

namespace tarnix::panel {

void setEnabledKeepingFocus(QWidget* control, bool enabled);
// Whether `control` is held: focused, refusing presses, waiting to be
// enabled or left.
bool isHeldDisabled(const QWidget* control);

}  // namespace tarnix::panel
