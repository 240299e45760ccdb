// PreviewPane: the right-hand side of the search panel, previewing the
// current selection. For one file it waits a short debounce, classifies the
// file on its worker pool, installs the host that suits the kind and fills
// it; for several files it shows a summary card with their count and total
// size; for none the empty card.
//
// Every request carries a preview id; work whose id is no longer current is
// dropped when it comes back, so a burst of selection changes costs one
// classification and a late answer never replaces a newer preview. Kinds
// whose own view the program does not have yet show the information card
// with the file's facts. Main thread only.
#pragma once

#include <QThreadPool>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "preview/core/classifier.h"
#include "preview/ui/preview_chrome.h"

namespace tarnix::preview {

class ArchiveHostView;
class CardHostView;
class GridHostView;
class TextHostView;

struct PreviewPaneOptions {
    PreviewAppearance appearance;
    // The pause before a request is classified, in milliseconds.
    int debounceMs = 67;
    // Classification (tests put a scripted or slow one here); empty:
    // PreviewClassifier::classify with `hooks`.
    std::function<PreviewKind(const QString& path)> classify;
    ClassifierHooks hooks;
    // Speaks a text to the screen reader (the find position); may be empty.
    std::function<void(const QString&)> announce;
};

class PreviewPane : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewPane(PreviewPaneOptions options = {}, QWidget* parent = nullptr);
    ~PreviewPane() override;

    using QWidget::show;
    // Previews the selection: none shows the empty card, one file its
    // preview, two or more the summary card.
    void show(const std::vector<QUrl>& urls);
    // Drops all preview work and shows the empty card.
    void teardown();

    // The panel's find for the current selection: applied once the preview
    // of the current id is rendered (at once when it already is). The term
    // is found in the text, the line scrolled to.
    void scheduleFind(const std::optional<QString>& term, std::optional<int> line);
    // Finds in the shown text; an absent or empty term clears the find.
    void find(const std::optional<QString>& term);
    bool isFindActive() const;
    void findNext();
    void findPrevious();
    // Copies from the shown text; false when there is no text host or
    // nothing to copy.
    bool copySelection();

    std::uint64_t previewId() const { return previewId_; }
    std::uint64_t renderedPreviewId() const { return renderedPreviewId_; }
    // "text", "code", "grid", "archive" or "card" (the installed host),
    // empty before any.
    QString activeKindName() const { return activeKindName_; }
    QWidget* currentHost() const { return currentHost_; }
    TextHostView* textHost() const { return textHost_; }
    CardHostView* cardHost() const { return cardHost_; }
    GridHostView* gridHost() const { return gridHost_; }
    ArchiveHostView* archiveHost() const { return archiveHost_; }

  Q_SIGNALS:
    // The preview of request `id` is installed and filled.
    void rendered(std::uint64_t id);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Request;
    struct Result;

    std::uint64_t startRequest();
    void classifyLater(std::uint64_t id, std::shared_ptr<Request> request);
    void render(const Result& result, std::uint64_t id);
    void finishRendering(std::uint64_t id);
    void install(QWidget* host, const QString& kindName);
    void applyScheduledFind();
    bool findable() const;
    void layoutHosts();

    struct ScheduledFind {
        std::uint64_t id = 0;
        std::optional<QString> term;
        std::optional<int> line;
    };

    PreviewPaneOptions options_;
    QThreadPool pool_;
    std::uint64_t previewId_ = 0;
    std::uint64_t renderedPreviewId_ = 0;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    QWidget* currentHost_ = nullptr;
    QString activeKindName_;
    std::optional<ScheduledFind> scheduledFind_;
    PreviewFillView* contentCard_;
    TextHostView* textHost_;
    CardHostView* cardHost_;
    GridHostView* gridHost_;
    ArchiveHostView* archiveHost_;
};

// The total size of the files among `paths` (folders and unreadable paths
// add nothing).
std::uint64_t totalSize(const std::vector<QString>& paths);

}  // namespace tarnix::preview
