// What the panel's key commands reach in views that other parts of the
// program own: the history sidebar, the assistant, the preview pane, the
// launcher rows, Quick Look and the result actions that need a menu or an
// outside program. The application (or the part that builds the view) sets
// each hook once; a hook left empty makes its command do nothing.
//
// Main thread only.
#pragma once

#include <functional>
#include <vector>

#include <QUrl>

class QKeyEvent;
class QWidget;

namespace tarnix::panel {

struct PanelCommandTargets {
    // History sidebar (Ctrl+\), its list's own keys, and pinning the panel.
    std::function<void()> showAndFocusHistory;
    std::function<QWidget*()> historyList;  // the sidebar's list view, when there is one
    std::function<void()> forgetSelectedHistory;
    std::function<void()> togglePin;

    // The assistant view.
    std::function<bool(QKeyEvent*)> assistKey;   // its own key map; true when taken
    std::function<bool()> assistEscape;          // true when it did something with Escape
    std::function<void()> showSearch;            // back from the assistant to the search view
    std::function<void()> showAskForSelectionOrAssist;
    std::function<void()> showAssistWithSelection;

    // The preview pane.
    std::function<bool()> previewIsEditing;
    std::function<bool()> previewIsFindActive;
    std::function<void()> saveEdits;
    std::function<void()> togglePreviewEditing;
    std::function<void()> findNext;
    std::function<void()> findPrevious;
    std::function<void()> copyPreviewSnippet;

    // Launcher rows and the actions on the selection.
    std::function<void()> pinClipboardRow;
    std::function<void(int row)> showWhy;     // the ranking explanation of a row
    std::function<bool()> closeWhyPopover;    // true when one was open
    std::function<void(std::vector<QUrl> urls, int index)> quickLook;
    std::function<void()> revealSelected;
    std::function<void()> showOpenWith;
    std::function<void()> showRelatedFiles;
    std::function<void()> openInProjectEditor;
    std::function<void()> showContextMenu;
};

}  // namespace tarnix::panel
