// Dialogs of the search panel (the rename sheet, the Add Tag dialog) run as
// sheets of the panel: transient for it and modal to it, without a frame of
// their own, hung below its query bar. When one closes, the panel takes the
// keyboard back and the widget that had the focus (the search field) gets
// it again: the window manager on its own may leave the keyboard nowhere.
//
// Main thread only.
#pragma once

class QDialog;
class QWidget;

namespace tarnix::panel {

// Runs `dialog` over the window of `over` and returns QDialog::exec()'s
// result. Without a window to hang it from it runs as a plain dialog.
int execSheet(QDialog& dialog, QWidget* over);

}  // namespace tarnix::panel
