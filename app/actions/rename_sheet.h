// RenameSheet: asks for a new name of one item in a sheet of a window (the
// search panel), its field holding the current name with the stem selected.
//
// Main thread only.
#pragma once

#include <QString>

#include <optional>
#include <utility>

class QWidget;

namespace tarnix::actions::RenameSheet {

// The part of a name the field selects, as (start, length): the text before
// the last dot, or the whole name when there is no dot or only a leading
// one (".gitignore").
std::pair<int, int> stemSelection(const QString& name);

// The entered text, untrimmed (the rename trims and checks it), or none when
// cancelled.
std::optional<QString> run(const QString& path, QWidget* over);

}  // namespace tarnix::actions::RenameSheet
