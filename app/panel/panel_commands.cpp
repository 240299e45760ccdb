/*
 * Holds commands in registration order and looks them up by linear scan, so the first match wins
 * when two share a key or field kind. Lookups return pointers into the vector, which a later add
 * may invalidate. A caller looks a command up, then passes it to perform.
 */
#include "panel/panel_commands.h"

#include <QKeyEvent>

#include <algorithm>

namespace tarnix::panel {

void PanelCommandTable::add(PanelCommand command) {
    // Replacing in place keeps the command's position, and so its precedence in the lookups.
    auto same = std::find_if(commands_.begin(), commands_.end(),
                             [&](const PanelCommand& c) { return c.id == command.id; });
    if (same != commands_.end())
        *same = std::move(command);
    else
        commands_.push_back(std::move(command));
}

bool PanelCommandTable::setAction(std::string_view id,
                                  std::function<void(const SearchCommand&)> run) {
    for (PanelCommand& c : commands_) {
        if (c.id != id) continue;
        c.run = std::move(run);
        return true;
    }
    return false;
}

const PanelCommand* PanelCommandTable::find(std::string_view id) const {
    for (const PanelCommand& c : commands_)
        if (c.id == id) return &c;
    return nullptr;
}

const PanelCommand* PanelCommandTable::forFieldKind(SearchCommand::Kind kind) const {
    for (const PanelCommand& c : commands_)
        if (c.fieldKind == kind) return &c;
    return nullptr;
}

const PanelCommand* PanelCommandTable::forPanelKey(const QKeyEvent& event) const {
    // Ctrl+3 on the keypad thus matches Ctrl+3. Other modifiers must match exactly: Ctrl+Shift+J
    // does not match Ctrl+J.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    for (const PanelCommand& c : commands_) {
        // Only the first chord of a sequence is compared.
        if (c.fieldKind || c.keys.isEmpty()) continue;
        const QKeyCombination key = c.keys[0];
        if (key.key() == event.key() && key.keyboardModifiers() == mods) return &c;
    }
    return nullptr;
}

bool PanelCommandTable::perform(const PanelCommand& command, const SearchCommand& arguments) {
    // A command with no action still returns true; false means disabled.
    if (command.enabled && !command.enabled()) return false;
    if (command.run) command.run(arguments);
    return true;
}

}  // namespace tarnix::panel
