// What the program says aloud: the spoken labels of result rows, of the
// preview, of tag changes and of the footer's editing state, and the
// announcement of the number of results.
//
// Main thread only.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

#include "engine_client/records.h"
#include "results/tag_menu.h"

namespace tarnix::panel {

namespace AccessibilityLabels {

// A row of the result list: the name, the folder that holds it ("root
// folder" directly under /), what it is, then its badges, joined by ", ".
QString resultRowLabel(const engine_client::Hit& hit);

// "PDF", "Image", "Folder", "File" or "Text", by the item's extension.
QString previewKindName(const QString& path,
                        const std::function<bool(const QString&)>& isDirectory = {});

// What the preview says when it shows `urls`: "<kind> preview", "No
// preview", or "<n> items selected".
QString previewAnnouncement(const std::vector<QUrl>& urls,
                            const std::function<bool(const QString&)>& isDirectory = {});

// "Added tag Red to 2 items", "Red was not on any selected item", …
using panel::tagChangeAnnouncement;

// The footer while the preview is being edited.
QString editingFooterLabel(const QString& name, bool dirty);

// "No results", "1 result", "<n> results".
QString resultCountText(qsizetype count);

}  // namespace AccessibilityLabels

// Speaks the number of results only when it changed since the last time,
// so reopening the panel on the same results stays silent.
class ResultCountAnnouncer {
  public:
    using Speak = std::function<void(const QString& text)>;
    explicit ResultCountAnnouncer(Speak speak) : speak_(std::move(speak)) {}

    void announce(qsizetype count);

  private:
    Speak speak_;
    std::optional<qsizetype> lastCount_;
};

}  // namespace tarnix::panel
