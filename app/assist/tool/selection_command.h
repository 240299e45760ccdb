// `tarnix-assist selection [--after N]`: waits N seconds (time to focus
// another window and select text in it), then reads the selection of the
// window that has the focus as the assistant reads the previous
// application's, and prints the window, the application's name and the
// outcome: the text as it came, or the message the user would see.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace tarnix::assist::tool {

// Returns 0 when text was read, 1 when not, 2 for a usage error.
int runSelection(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace tarnix::assist::tool
