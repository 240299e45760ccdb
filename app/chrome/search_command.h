// SearchCommand: what one key of the search panel asks for. The search
// field's router produces these values; the panel's controller performs them.
#pragma once

#include <string_view>

namespace tarnix::panel {

struct SearchCommand {
    enum class Kind {
        move,
        page,
        place,  // the three with a payload
        first,
        last,
        open,
        reveal,
        openWith,
        copyPath,
        dismiss,
        complete,
        info,
        quickLook,
        undo,
        related,
        trash,
        settings,
        copySnippet,
        findNext,
        findPrevious,
        tags,
        toggleEdit,
        save,
        pinClipboard,
        assist,
        assistWithSelection,
        openInEditor,
        contextMenu,
    };

    Kind kind = Kind::open;
    int value = 0;           // move: the step; page: -1 or 1; place: 0 to 2
    bool extending = false;  // move only

    static constexpr SearchCommand moveBy(int step, bool extending) {
        return {Kind::move, step, extending};
    }
    static constexpr SearchCommand pageBy(int direction) { return {Kind::page, direction, false}; }
    static constexpr SearchCommand placeAt(int index) { return {Kind::place, index, false}; }
    static constexpr SearchCommand plain(Kind kind) { return {kind, 0, false}; }

    bool operator==(const SearchCommand&) const = default;
};

}  // namespace tarnix::panel
