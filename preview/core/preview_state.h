// PreviewPaneState: what the preview pane is showing and doing, apart from
// its widgets: the request ids, the installed kind, the edit session with
// the text it was begun from, the find (the panel's scheduled one, the
// user's find bar, the shown host's match position) and the Markdown/HTML
// view choice. The pane keeps it current and its views only render it, so
// a test reads it without a screen. Main thread only.
#pragma once

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "preview/core/preview_editing.h"

namespace tarnix::preview {

// The panel's find for one request: applied once that request is rendered.
struct ScheduledFind {
    std::uint64_t id = 0;
    std::optional<QString> term;
    std::optional<int> line;
};

struct PreviewFindState {
    std::optional<ScheduledFind> scheduled;
    bool barOpen = false;
    // The find field's text as last typed; none while the bar is closed.
    std::optional<QString> interactiveQuery;
    // What the shown host finds, and where it stands; an empty term: no find.
    QString term;
    std::size_t matchCount = 0;
    std::size_t matchIndex = 0;

    bool userFinds() const { return barOpen && interactiveQuery && !interactiveQuery->isEmpty(); }
    // "3 of 17", "1 of first 2000", "No matches"; empty without a find.
    QString position() const;
    void clearMatches() {
        term.clear();
        matchCount = 0;
        matchIndex = 0;
    }
};

// The text the text host shows for a file that may be edited, and the edit
// begun from it. While a session is live nothing replaces the editor.
struct PreviewEditState {
    std::optional<QUrl> url;
    std::optional<QString> contents;
    bool truncated = false;
    std::unique_ptr<PreviewEditSession> session;

    bool isEditing() const { return session != nullptr; }
    bool isDirty() const { return session && session->isDirty(); }
    void forgetShown() {
        url.reset();
        contents.reset();
        truncated = false;
    }
};

struct PreviewPaneState {
    std::uint64_t previewId = 0;
    std::uint64_t renderedPreviewId = 0;
    // The installed host's kind name ("text", "pdf", …); empty before any.
    QString kindName;
    PreviewEditState edit;
    PreviewFindState find;
    // Markdown's source chosen by the user, or forced for a find.
    bool markdownShowsSource = false;
    bool sourceForcedByFind = false;
};

// "3 of 17", "1 of first 2000" at the cap, or "No matches".
QString findPositionText(std::size_t current, std::size_t total);

}  // namespace tarnix::preview
