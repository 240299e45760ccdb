// PanelCommandTable: every keyboard command of the search panel, registered
// once: its id, its default keys (the Linux keys the README lists), when it
// is enabled and what it does.
//
// Keys reach a command in one of two ways. The panel's own keys (a command
// without a field kind) are matched by the panel's key handler before
// anything else. The others arrive as the search field's commands
// (`SearchCommand`): the field's router makes them from the keys in context
// (Space looks from the list only, Tab completes only without full keyboard
// access), and the table is looked up by the command's kind. A view that is
// not built has no commands here; views that come later register theirs.
//
// Main thread only.
#pragma once

#include <QKeySequence>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chrome/search_command.h"

class QKeyEvent;

namespace tarnix::panel {

struct PanelCommand {
    std::string id;                                // "result.open", "panel.pin", ...
    QKeySequence keys;                             // the default keys, for matching and help
    std::optional<SearchCommand::Kind> fieldKind;  // none: a key of the panel itself
    std::function<bool()> enabled;                 // empty: always
    std::function<void(const SearchCommand&)>
        run;  // the field's command (a plain one for panel keys)
};

class PanelCommandTable {
  public:
    // Registers a command; one with the same id is replaced.
    void add(PanelCommand command);
    // Gives a registered command another action (tests, views that take a
    // command over); false when there is no command of that id.
    bool setAction(std::string_view id, std::function<void(const SearchCommand&)> run);

    const PanelCommand* find(std::string_view id) const;
    const PanelCommand* forFieldKind(SearchCommand::Kind kind) const;
    // The panel's own key that `event` presses, if any.
    const PanelCommand* forPanelKey(const QKeyEvent& event) const;
    // Runs the command when it is enabled; false when it is not.
    static bool perform(const PanelCommand& command, const SearchCommand& arguments);

    const std::vector<PanelCommand>& commands() const { return commands_; }

  private:
    std::vector<PanelCommand> commands_;
};

}  // namespace tarnix::panel
