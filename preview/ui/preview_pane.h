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
// with the file's facts.
//
// Code shows at once as plain text and is coloured on a worker
// (CodeHighlightService); the coloured text replaces the plain one only while
// its preview is still the current one. The pane also owns the find bar
// (Ctrl+F inside the pane) and folder browsing: opening a folder's child
// previews it in the pane without changing the panel's selection, and Back
// returns to the folders left. Main thread only.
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
#include "preview/core/code_highlight.h"
#include "preview/core/preview_state.h"
#include "preview/core/rich_document.h"
#include "preview/ui/preview_chrome.h"

class QLineEdit;
class QToolButton;

namespace tarnix::preview {

class ArchiveHostView;
class AVHostView;
class CardHostView;
class DirectoryHostView;
class GridHostView;
class HTMLHostView;
class MarkdownHostView;
class MarkdownModeToggle;
class ImageHostView;
class PDFHostView;
class QLHostView;
class TextHostView;

enum class PreviewSaveAnswer { save, discard, cancel };

// What the pane asks of the program around it. Each method does what the
// desktop does; tests override the ones they script. classify and highlight
// run on the pane's workers, the others on the main thread.
class PreviewServices {
  public:
    virtual ~PreviewServices() = default;
    // PreviewClassifier::classify with the hooks.
    virtual PreviewKind classify(const QString& path, const ClassifierHooks& hooks) const;
    // CodeHighlightService::highlight.
    virtual StyledText highlight(const QString& contents, const std::optional<QString>& language,
                                 bool dark) const;
    // Whether to save the unsaved edits of the file named `fileName`: a
    // modal warning over `window` with Save, Discard and Cancel.
    virtual PreviewSaveAnswer askToSave(const QString& fileName, QWidget* window);
    // A web link clicked in a rendered Markdown file: the desktop's browser.
    virtual void openLink(const QUrl& url);
};

struct PreviewPaneOptions {
    PreviewAppearance appearance;
    // The pause before a request is classified, in milliseconds.
    int debounceMs = 67;
    // A preview not there this long after it was asked for shows the
    // loading card meanwhile, not the last one's view.
    int loadingDelayMs = 250;
    ClassifierHooks hooks;
    // Not owned, outlives the pane; the desktop's when none.
    PreviewServices* services = nullptr;
};

class PreviewPane : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewPane(PreviewPaneOptions options = {}, QWidget* parent = nullptr);
    ~PreviewPane() override;

    using QWidget::show;
    // Previews the selection: none shows the empty card, one file its
    // preview, two or more the summary card. While the text is edited the
    // user is asked first; false (nothing changes) when the edits are kept.
    // Showing the file being edited keeps the edit and asks nothing.
    bool show(const std::vector<QUrl>& urls);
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
    // Scrolls the shown text to a line (1-based) when it is findable.
    void scrollToLine(int line);
    // Opens the find bar and focuses its field, for findable kinds.
    void beginFind();
    // Hides the find bar, forgets its text and clears the text's find.
    void dismissFindBar();
    bool findBarVisible() const;
    // Whether `widget` is the find bar's field (the panel leaves its keys
    // to it).
    bool isFindField(const QWidget* widget) const;

    // Folder browsing: previews a child of the shown folder (the folder goes
    // on the browse stack), or returns to the last folder left.
    void openDirectoryChild(const QString& path);
    void browseBack();
    const std::vector<QUrl>& browseStack() const { return browseStack_; }

    // The appearance changed: repaint, and colour shown code again in the
    // new theme.
    void appearanceChanged();
    // Copies from the shown text; false when there is no text host or
    // nothing to copy.
    bool copySelection();

    // What the pane shows and does: ids, kind, edit session, find.
    const PreviewPaneState& state() const { return state_; }
    std::uint64_t previewId() const { return state_.previewId; }
    std::uint64_t renderedPreviewId() const { return state_.renderedPreviewId; }
    // "text", "code", "markdown", "html", "grid", "archive", "pdf",
    // "image", "av", "ql", "directory" or "card" (the installed host),
    // empty before any.
    QString activeKindName() const { return state_.kindName; }
    QWidget* currentHost() const { return currentHost_; }
    TextHostView* textHost() const { return textHost_; }
    CardHostView* cardHost() const { return cardHost_; }
    DirectoryHostView* directoryHost() const { return directoryHost_; }
    QWidget* findBar() const { return findBar_; }
    QLineEdit* findField() const { return findField_; }
    QToolButton* findPreviousButton() const { return findPrev_; }
    QToolButton* findNextButton() const { return findNext_; }
    QToolButton* findCloseButton() const { return findClose_; }
    QToolButton* browseBackButton() const { return backButton_; }
    GridHostView* gridHost() const { return gridHost_; }
    ArchiveHostView* archiveHost() const { return archiveHost_; }
    PDFHostView* pdfHost() const { return pdfHost_; }
    ImageHostView* imageHost() const { return imageHost_; }
    // None until the first audio or video preview.
    AVHostView* avHost() const { return avHost_; }
    QLHostView* qlHost() const { return qlHost_; }
    MarkdownHostView* markdownHost() const { return markdownHost_; }
    HTMLHostView* htmlHost() const { return htmlHost_; }
    MarkdownModeToggle* markdownSourceToggle() const { return markdownSourceToggle_; }

    // Markdown's two views: true shows the source in the text host, false
    // the rendered file. Nothing while editing or without Markdown shown.
    void setMarkdownSource(bool showSource);
    bool markdownShowsSource() const { return state_.markdownShowsSource; }
    bool sourceForcedByFind() const { return state_.sourceForcedByFind; }

    // Editing in place (text, code and Markdown files shown whole). The
    // panel asks `isEditing`, then `confirmDiscardIfDirty()` and, when that
    // gives true, calls `endEditing()` before it replaces or hides the
    // preview; its save command calls `saveEdits()`.
    bool isEditing() const;
    bool isDirty() const;
    // The reason the current preview cannot be edited; none when it can.
    std::optional<QString> editRefusalMessage() const;
    // None when editing started (or was on already), else the refusal.
    std::optional<QString> beginEditing();
    // None when saved (or not editing), else the error's message; reports
    // through saveCompleted(). Editing goes on either way.
    std::optional<QString> saveEdits();
    // Ends editing without saving and shows the file again from disk.
    void endEditing();
    // True when the caller may go on replacing or hiding the preview: no
    // unsaved edits, or the user chose Save (and it worked) or Discard.
    bool confirmDiscardIfDirty();
    const std::optional<QUrl>& editableURL() const { return state_.edit.url; }

  Q_SIGNALS:
    // A text for the screen reader to speak (the find position).
    void announcement(const QString& text);
    // The edited text differs from the file's, or no longer does.
    void dirtyDidChange(bool dirty);
    // A save ended: none when it worked, else the error's message.
    void saveCompleted(const std::optional<QString>& error);
    // The preview of request `id` is installed and filled.
    void rendered(std::uint64_t id);
    // The code of request `id` is shown coloured.
    void coloured(std::uint64_t id);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Request;
    struct Result;

    std::uint64_t startRequest();
    void showInternal(std::vector<QString> paths, bool resetBrowse);
    void classifyLater(std::uint64_t id, std::shared_ptr<Request> request);
    void render(const Result& result, std::uint64_t id);
    void finishRendering(std::uint64_t id);
    void install(QWidget* host, const QString& kindName);
    void applyScheduledFind();
    bool findable() const;
    void layoutHosts();
    // The text host's banner height when it shows: the pane's overlays of
    // the text's top left (Back, Markdown's toggle) lie below it.
    int bannerHeightBelowOverlays() const;
    void noteEditable(const QString& path, const QString& contents, bool truncated);
    void clearEditable();
    void dropEditSession();
    void syncFindState();
    // Media, PDF and Quick Look hosts (preview_pane_media.cpp).
    void buildMediaHosts();
    bool renderMedia(const PreviewKind& kind);
    void tearDownMediaHosts();
    void tearDownQL();
    bool showsPdf() const;
    void layoutMediaHosts(const QRect& inCard);
    void installFindChrome();
    void refreshChromeColours();
    void updateOverlayChrome();
    void startColouring(std::uint64_t id);
    void showHighlightedCode(const StyledText& styled, std::uint64_t id, bool truncated,
                             bool highlightCut);
    void cancelColouring();
    // Markdown and HTML (preview_pane_rich.cpp): the rendered and source
    // views of the last such file.
    void buildRichHosts();
    bool renderRich(const PreviewKind& kind, std::uint64_t id);
    void showRichSource(std::uint64_t id);
    // A rich host could not render its file: the source shows instead.
    void richRefused(QWidget* host, RenderRefusal refusal);
    void showRichRendered();
    void forceRichSource();
    void restoreRenderedSource();
    bool wantsFindSource(std::uint64_t id) const;
    bool showsRichSource() const;
    void layoutRichToggle(bool backVisible);

    struct RichSource {
        enum class Kind { markdown, html };
        Kind kind = Kind::markdown;
        QString path;
        QString text;
        bool truncated = false;
        // Why it is not rendered: the source shows with this notice.
        std::optional<RenderRefusal> refusal;
    };

    // The code being coloured: what the colouring job needs again when the
    // appearance changes.
    struct ShownCode {
        QString contents;  // line breaks as LF
        std::optional<QString> language;
        bool truncated = false;
    };

    PreviewPaneOptions options_;
    PreviewServices desktopServices_;
    PreviewServices* services_;
    PreviewPaneState state_;
    QThreadPool pool_;
    QThreadPool colourPool_;
    std::shared_ptr<std::atomic<bool>> colouringCancelled_;
    std::optional<ShownCode> shownCode_;
    std::vector<QUrl> browseStack_;
    std::optional<QUrl> currentDirectory_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    QWidget* currentHost_ = nullptr;
    PreviewFillView* contentCard_;
    TextHostView* textHost_;
    CardHostView* cardHost_;
    DirectoryHostView* directoryHost_;
    PreviewFillView* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QToolButton* findPrev_ = nullptr;
    QToolButton* findNext_ = nullptr;
    QToolButton* findClose_ = nullptr;
    QToolButton* backButton_ = nullptr;
    GridHostView* gridHost_;
    ArchiveHostView* archiveHost_;
    PDFHostView* pdfHost_ = nullptr;
    ImageHostView* imageHost_ = nullptr;
    AVHostView* avHost_ = nullptr;
    QLHostView* qlHost_ = nullptr;  // made for a Quick Look preview, dropped after
    MarkdownHostView* markdownHost_ = nullptr;
    HTMLHostView* htmlHost_ = nullptr;
    MarkdownModeToggle* markdownSourceToggle_ = nullptr;
    std::optional<RichSource> richSource_;
};

// Whether the pane shows `kind` in its PDF, image, media or Quick Look host.
bool hasMediaView(const PreviewKind& kind);

// The total size of the files among `paths` (folders and unreadable paths
// add nothing).
std::uint64_t totalSize(const std::vector<QString>& paths);

}  // namespace tarnix::preview
