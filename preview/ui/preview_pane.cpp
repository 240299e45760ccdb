/*
 * Turns a selection into a visible preview: show() takes a fresh id and cancel flag from
 * startRequest(), a debounce timer hands the request to a worker, and render() fills the matching
 * host back on the main thread. Results that come late are checked against both the id and the
 * flag. Code appears plain first and is coloured by a second pool under a flag of its own, so it
 * can be coloured again without a new request. A live edit session holds the text host: render()
 * and the colouring stand back until dropEditSession() ends it. The workers get copies, shared
 * pointers and the services, while the pane's state is changed on the main thread.
 */
#include "preview/ui/preview_pane.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include "platform/apps/opener.h"
#include "preview/ui/archive_host.h"
#include "preview/ui/card_host.h"
#include "preview/ui/directory_host.h"
#include "preview/ui/grid_host.h"
#include "preview/ui/html_host.h"
#include "preview/ui/markdown_host.h"
#include "preview/ui/pdf_host.h"
#include "preview/ui/text_host.h"

namespace tarnix::preview {

// What a request asks: the files, and whether the job was cancelled.
struct PreviewPane::Request {
    std::vector<QString> paths;
    // The same flag as the pane's cancelled_ at the time of the request. startRequest() sets it
    // from the main thread while a worker may be reading it, hence the atomic, and the shared
    // pointer keeps it alive for jobs that outlast the request.
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// What the worker found: the kind of one file (with the facts of its card
// when the pane shows a card for it), or the size of several.
struct PreviewPane::Result {
    PreviewKind kind;
    std::optional<FileMeta> meta;
    // Stays 0 for a single file; render() takes 2 or more as the sign to show the summary card.
    std::size_t count = 0;
    std::uint64_t totalBytes = 0;
};

namespace {

// Kinds the pane shows in a view of its own; every other one on the card.
bool hasOwnView(const PreviewKind& k) {
    return std::holds_alternative<kind::Text>(k) || std::holds_alternative<kind::Code>(k) ||
           std::holds_alternative<kind::Directory>(k) || std::holds_alternative<kind::Grid>(k) ||
           std::holds_alternative<kind::Archive>(k) || std::holds_alternative<kind::Markdown>(k) ||
           std::holds_alternative<kind::Html>(k) || hasMediaView(k);
}

// Kinds whose card shows the file's facts without a reason of the classifier.
bool wantsFacts(const PreviewKind& k) {
    // Must agree with the card branches of render(): Empty and Missing have cards without facts,
    // and the other four kinds listed carry their own meta. A new kind added to neither function
    // gets its facts read on the worker and lands on the plain facts card.
    return !hasOwnView(k) && !std::holds_alternative<kind::Empty>(k) &&
           !std::holds_alternative<kind::Missing>(k) &&
           !std::holds_alternative<kind::TooLarge>(k) &&
           !std::holds_alternative<kind::Metadata>(k) && !std::holds_alternative<kind::Binary>(k) &&
           !std::holds_alternative<kind::Package>(k);
}

QString pathOf(const PreviewKind& k) {
    return std::visit(
        [](const auto& v) -> QString {
            // Decided at compile time for each alternative, so a kind without a path member still
            // compiles and gives an empty string.
            if constexpr (requires { v.path; })
                return v.path;
            else
                return {};
        },
        k);
}

}  // namespace

std::uint64_t totalSize(const std::vector<QString>& paths) {
    std::uint64_t sum = 0;
    for (const QString& p : paths) {
        struct stat st {};
        // stat follows symbolic links, so a link counts with the size of its target and a dangling
        // one is skipped. A 100-byte file, a folder and a 50-byte file give 150; a path listed
        // twice is counted twice.
        if (::stat(QFile::encodeName(p).constData(), &st) != 0 || S_ISDIR(st.st_mode) ||
            st.st_size < 0)
            continue;
        sum += std::uint64_t(st.st_size);
    }
    return sum;
}

// The initialisers run in the order the header declares the members: options_ is filled before
// services_ reads it, and desktopServices_ is the fallback whose address services_ then keeps.
PreviewPane::PreviewPane(PreviewPaneOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      services_(options_.services ? options_.services : &desktopServices_) {
    installPreviewAccessibility();
    setAccessibleName(QStringLiteral("Preview"));
    // The cancel flag is read only before and after classify(), so a cancelled job holds its
    // thread until that call returns. The second thread lets a newer request start meanwhile.
    pool_.setMaxThreadCount(2);
    // Colourings wait on one process-wide lock; one worker is enough.
    colourPool_.setMaxThreadCount(1);
    setAccessibleName(QStringLiteral("Preview"));
    setAccessibleDescription(
        QStringLiteral("Shows the selected file. Ctrl+F finds in the preview. Ctrl+G finds the "
                       "next content match when "
                       "searching with content:."));
    // With Ignored in both directions a layout gives no weight to the size hint, so the content of
    // a preview does not push the window around it larger.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    contentCard_ = new PreviewFillView(PreviewGlass::cardFill(), PreviewGlass::cardStroke(), 12,
                                       options_.appearance, this);
    textHost_ = new TextHostView(options_.appearance, contentCard_);
    connect(textHost_, &TextHostView::dirtyDidChange, this, &PreviewPane::dirtyDidChange);
    connect(textHost_, &TextHostView::announcement, this, &PreviewPane::announcement);
    textHost_->hide();
    connect(textHost_, &TextHostView::findRequested, this, [this] { beginFind(); });
    gridHost_ = new GridHostView(options_.appearance, contentCard_);
    gridHost_->hide();
    archiveHost_ = new ArchiveHostView(options_.appearance, contentCard_);
    archiveHost_->hide();
    buildMediaHosts();
    buildRichHosts();
    cardHost_ = new CardHostView(options_.appearance, this);
    cardHost_->hide();
    directoryHost_ = new DirectoryHostView(options_.appearance, this);
    directoryHost_->hide();
    connect(directoryHost_, &DirectoryHostView::childOpened, this,
            [this](const DirChild& child) { openDirectoryChild(child.path); });
    connect(directoryHost_, &DirectoryHostView::backRequested, this, [this] { browseBack(); });
    installFindChrome();
    backButton_ = makeBackButton(options_.appearance, this);
    backButton_->hide();
    connect(backButton_, &QToolButton::clicked, this, [this] { browseBack(); });
    // Comes after all the builders above, because install() lays out and raises the hosts, the
    // find bar, Back and the Markdown toggle through their pointers without testing for null.
    install(cardHost_, QStringLiteral("card"));
    cardHost_->showEmpty();
}

PreviewPane::~PreviewPane() {
    // The flags are set before the waits so that queued jobs return at their first check; only a
    // job already inside a service call is really waited for. The waits are needed because the
    // jobs hold a bare pointer to the pane and may use desktopServices_, a member of it.
    if (cancelled_) cancelled_->store(true);
    cancelColouring();
    pool_.waitForDone();
    colourPool_.waitForDone();
}

// Ends whatever the last request still has under way and opens a new one. The old flag is set
// before cancelled_ is replaced, since afterwards the pane could no longer reach it. It also
// forgets the editable file and the scheduled find, so a find meant for a new selection has to be
// scheduled after show(), not before.
std::uint64_t PreviewPane::startRequest() {
    ++state_.previewId;
    clearEditable();
    state_.find.scheduled.reset();
    if (cancelled_) cancelled_->store(true);
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    return state_.previewId;
}

bool PreviewPane::show(const std::vector<QUrl>& urls) {
    if (isEditing()) {
        // Both paths are normalised before they are compared, so "/a/./b.txt" counts as the file
        // "/a/b.txt" being edited.
        const auto standard = [](const QUrl& u) {
            return QUrl::fromLocalFile(QDir::cleanPath(u.toLocalFile()));
        };
        const std::optional<QUrl> requested =
            urls.size() == 1 ? std::optional(standard(urls.front())) : std::nullopt;
        const std::optional<QUrl> edited =
            state_.edit.url ? std::optional(standard(*state_.edit.url)) : std::nullopt;
        // The size test matters because several files also leave `requested` empty, and would
        // otherwise equal an edit session that has no URL.
        if (urls.size() <= 1 && requested == edited) return true;
        if (!confirmDiscardIfDirty()) return false;
        // The session has to go before the new request, because render() does nothing while one is
        // live.
        dropEditSession();
    }
    std::vector<QString> paths;
    for (const QUrl& url : urls) paths.push_back(url.toLocalFile());
    showInternal(std::move(paths), true);
    return true;
}

// A new selection from the panel forgets the folders left by browsing;
// browsing keeps them.
void PreviewPane::showInternal(std::vector<QString> paths, bool resetBrowse) {
    if (resetBrowse) {
        browseStack_.clear();
        state_.markdownShowsSource = false;
        state_.sourceForcedByFind = false;
    }
    auto request = std::make_shared<Request>();
    request->paths = std::move(paths);
    const std::uint64_t id = startRequest();
    request->cancelled = cancelled_;
    QPointer<PreviewPane> self(this);
    // Each call starts its own timer, and only the one whose id is still current goes on. With the
    // default 67 ms, selections at 0, 30 and 60 ms lead to one classification, at about 127 ms. An
    // empty selection waits just as long before the empty card.
    QTimer::singleShot(options_.debounceMs, this, [self, id, request] {
        if (!self || request->cancelled->load() || self->state_.previewId != id) return;
        if (request->paths.empty()) {
            self->render(Result{kind::Empty{}, std::nullopt}, id);
            return;
        }
        self->classifyLater(id, request);
    });
}

void PreviewPane::classifyLater(std::uint64_t id, std::shared_ptr<Request> request) {
    const PreviewServices* services = services_;
    const ClassifierHooks hooks = options_.hooks;
    if (request->paths.size() == 1) {
        QPointer<PreviewPane> self(this);
        const QString name = QFileInfo(request->paths.front()).fileName();
        // Counted from the end of the debounce: with the defaults the loading card comes no sooner
        // than 67 + 250 = 317 ms after show(). The test of renderedPreviewId keeps it from
        // covering a preview that has already arrived. Several files get no loading card.
        QTimer::singleShot(options_.loadingDelayMs, this, [self, id, name] {
            if (!self || self->state_.previewId != id || self->state_.renderedPreviewId == id ||
                self->isEditing())
                return;
            self->install(self->cardHost_, QStringLiteral("card"));
            self->cardHost_->showLoading(name);
        });
    }
    // `services` and `hooks` were copied to locals on the main thread, so the job does not read
    // the pane's members for them.
    pool_.start([this, id, request, services, hooks] {
        if (request->cancelled->load()) return;
        auto result = std::make_shared<Result>();
        if (request->paths.size() == 1) {
            const QString& path = request->paths.front();
            result->kind = services->classify(path, hooks);
            // The facts are read here because this still runs on the worker; render() then needs
            // no file access for them.
            if (wantsFacts(result->kind)) result->meta = PreviewClassifier::fileMeta(path);
        } else {
            result->count = request->paths.size();
            result->totalBytes = totalSize(request->paths);
        }
        if (request->cancelled->load()) return;
        // The pane outlives its pool's jobs (its destructor waits for them);
        // the answer is applied only while its id is still the current one.
        QMetaObject::invokeMethod(
            this,
            [this, id, request, result] {
                if (request->cancelled->load() || id != state_.previewId) return;
                render(*result, id);
            },
            Qt::QueuedConnection);
    });
}

// Clears what the last preview left, then offers the kind to the media hosts, then to the rich
// ones, and handles the rest itself. Each way out for a current id ends in finishRendering().
void PreviewPane::render(const Result& result, std::uint64_t id) {
    // Nothing replaces the editor while an edit session is live.
    if (id != state_.previewId || isEditing()) return;
    dismissFindBar();
    textHost_->resetFind();
    clearEditable();
    cancelColouring();
    shownCode_.reset();
    currentDirectory_.reset();
    richSource_.reset();
    const PreviewKind& k = result.kind;
    // The media hosts are torn down only when renderMedia() declines the kind; doing it afterwards
    // in both cases would undo the host it had just filled.
    if (renderMedia(k)) {
        finishRendering(id);
        return;
    }
    tearDownMediaHosts();
    if (renderRich(k, id)) {
        finishRendering(id);
        return;
    }
    if (result.count >= 2) {
        install(cardHost_, QStringLiteral("card"));
        cardHost_->showMultiSelect(result.count, result.totalBytes);
    } else if (const auto* text = std::get_if<kind::Text>(&k)) {
        install(textHost_, QStringLiteral("text"));
        // Only a cut file whose last suffix is "log", in any letter case, asks for the tail: a cut
        // "server.LOG" does, a whole one does not, nor does "server.log.1", whose suffix is "1".
        const bool tail =
            text->truncated && QFileInfo(text->path).suffix().toLower() == QLatin1String("log");
        textHost_->show(text->contents, text->truncated, tail);
        // Has to follow the clearEditable() above. The truncated flag goes along because
        // editRefusalMessage() takes it into account.
        noteEditable(text->path, text->contents, text->truncated);
    } else if (const auto* code = std::get_if<kind::Code>(&k)) {
        install(textHost_, QStringLiteral("code"));
        textHost_->show(code->contents, code->truncated, false);
        noteEditable(code->path, code->contents, code->truncated);
        // Kept so that appearanceChanged() can colour the same text again without reading the
        // file. It must be set before startColouring(), which returns at once when there is no
        // shown code.
        shownCode_ = ShownCode{withLineFeeds(code->contents), code->language, code->truncated};
        startColouring(id);
    } else if (const auto* folder = std::get_if<kind::Directory>(&k)) {
        // Remembered so that openDirectoryChild() knows which folder to put on the browse stack;
        // the next render() clears it.
        currentDirectory_ = QUrl::fromLocalFile(folder->path);
        install(directoryHost_, QStringLiteral("directory"));
        directoryHost_->show(folder->children, folder->total, !browseStack_.empty());
    } else if (const auto* grid = std::get_if<kind::Grid>(&k)) {
        install(gridHost_, QStringLiteral("grid"));
        gridHost_->show(grid->rows, grid->truncated);
    } else if (const auto* archive = std::get_if<kind::Archive>(&k)) {
        install(archiveHost_, QStringLiteral("archive"));
        archiveHost_->show(archive->entries, archive->total, archive->totalCapped);
    } else {
        install(cardHost_, QStringLiteral("card"));
        if (std::holds_alternative<kind::Empty>(k)) {
            cardHost_->showEmpty();
        } else if (std::holds_alternative<kind::Missing>(k)) {
            cardHost_->showMissing();
        } else if (const auto* large = std::get_if<kind::TooLarge>(&k)) {
            cardHost_->showMeta(large->path, large->meta, large->reason);
        } else if (const auto* info = std::get_if<kind::Metadata>(&k)) {
            cardHost_->showMeta(info->path, info->meta, info->reason);
        } else if (const auto* binary = std::get_if<kind::Binary>(&k)) {
            cardHost_->showMeta(binary->path, binary->meta, QStringLiteral("Binary file"));
        } else if (const auto* package = std::get_if<kind::Package>(&k)) {
            cardHost_->showMeta(package->path, package->meta, QStringLiteral("Package"));
        } else if (result.meta) {
            // A kind whose own view is not part of the program yet.
            cardHost_->showMeta(pathOf(k), *result.meta, QString());
        } else {
            cardHost_->showMissing();
        }
    }
    finishRendering(id);
}

// `rendered` is emitted last, so a listener finds the id recorded, the scheduled find applied and
// the overlays updated.
void PreviewPane::finishRendering(std::uint64_t id) {
    if (id != state_.previewId) return;
    state_.renderedPreviewId = id;
    applyScheduledFind();
    updateOverlayChrome();
    Q_EMIT rendered(id);
}

void PreviewPane::teardown() {
    // Comes first: with the id moved on, a classification that ends during or after the teardown
    // no longer reaches render().
    startRequest();
    tearDownMediaHosts();
    pdfHost_->clear();
    cancelColouring();
    shownCode_.reset();
    browseStack_.clear();
    currentDirectory_.reset();
    richSource_.reset();
    dismissFindBar();
    textHost_->resetFind();
    install(cardHost_, QStringLiteral("card"));
    cardHost_->showEmpty();
    updateOverlayChrome();
}

void PreviewPane::install(QWidget* host, const QString& kindName) {
    // The name is compared as well as the host, because textHost_ serves both "text" and "code"
    // and state_.kindName must follow even when the widget stays.
    if (host == currentHost_ && kindName == state_.kindName) return;
    if (currentHost_ && currentHost_ != host) {
        currentHost_->hide();
        // The grid gives up its rows when it is left; the other hosts are just hidden here.
        if (currentHost_ == gridHost_) gridHost_->clear();
    }
    currentHost_ = host;
    state_.kindName = kindName;
    // The card and the folder list fill the pane edge to edge; the text sits
    // in the rounded content card 10 inside each edge.
    contentCard_->setVisible(host != cardHost_ && host != directoryHost_);
    host->show();
    layoutHosts();
    // The overlays stay above every host.
    backButton_->raise();
    markdownSourceToggle_->raise();
    findBar_->raise();
}

int PreviewPane::bannerHeightBelowOverlays() const {
    return currentHost_ == textHost_ ? textHost_->bannerHeight() : 0;
}

// The hosts inside the content card use its coordinates, so they start at 1,1 and not at the
// card's place in the pane. In a pane of 400 by 600 the card is 380 by 580 at 10,10, the text host
// 378 by 578 and the find bar starts at x = 400 - 8 - 280 = 112. The text host is placed first
// because the other hosts in the card copy its geometry.
void PreviewPane::layoutHosts() {
    contentCard_->setGeometry(rect().adjusted(10, 10, -10, -10));
    textHost_->setGeometry(QRect(QPoint(0, 0), contentCard_->size()).adjusted(1, 1, -1, -1));
    gridHost_->setGeometry(textHost_->geometry());
    archiveHost_->setGeometry(textHost_->geometry());
    layoutMediaHosts(textHost_->geometry());
    markdownHost_->setGeometry(textHost_->geometry());
    htmlHost_->setGeometry(textHost_->geometry());
    cardHost_->setGeometry(rect());
    directoryHost_->setGeometry(rect());
    findBar_->setGeometry(width() - 8 - 280, 8, 280, 28);
    const QSize back = backButton_->sizeHint();
    backButton_->setGeometry(12, 8 + bannerHeightBelowOverlays(), back.width(),
                             std::max(back.height(), 24));
}

// Colouring

void PreviewPane::cancelColouring() {
    // Only the pane's own reference is dropped; a running job holds another and sees the flag at
    // its next check.
    if (colouringCancelled_) colouringCancelled_->store(true);
    colouringCancelled_.reset();
}

// Starts colouring shownCode_ for preview `id` and cancels any earlier run. The separate flag is
// needed because a change of appearance colours again under the same id, where the id alone could
// not tell the old theme's answer from the new one.
void PreviewPane::startColouring(std::uint64_t id) {
    cancelColouring();
    if (!shownCode_) return;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    colouringCancelled_ = cancelled;
    // The text, the language and the theme are copied on the main thread, since shownCode_ may be
    // reset or replaced while the worker is busy.
    const ShownCode code = *shownCode_;
    const bool dark = options_.appearance.dark();
    const PreviewServices* services = services_;
    // The pane outlives the pool's jobs (its destructor waits for them); the
    // answer is applied only while its id is current and code is shown.
    colourPool_.start([this, id, code, dark, services, cancelled] {
        if (cancelled->load()) return;
        auto styled =
            std::make_shared<StyledText>(services->highlight(code.contents, code.language, dark));
        const bool cut =
            offsetAfterCharacters(code.contents, CodeHighlightService::kColouringLimit).has_value();
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            this,
            [this, id, styled, code, cut, cancelled] {
                if (cancelled->load()) return;
                showHighlightedCode(*styled, id, code.truncated, cut);
            },
            Qt::QueuedConnection);
    });
}

void PreviewPane::showHighlightedCode(const StyledText& styled, std::uint64_t id, bool truncated,
                                      bool highlightCut) {
    // The id alone is not enough: an edit may be live, or the pane may show another view than the
    // code or the rich source that was coloured.
    if (id != state_.previewId || isEditing() ||
        (state_.kindName != QLatin1String("code") && !showsRichSource()))
        return;
    textHost_->showAttributed(styled, truncated, highlightCut);
    // A new text clears the find's highlights: find again what the user
    // typed, else what the panel scheduled.
    if (state_.find.userFinds())
        textHost_->find(*state_.find.interactiveQuery);
    else
        applyScheduledFind();
    Q_EMIT coloured(id);
}

void PreviewPane::appearanceChanged() {
    refreshChromeColours();
    update();
    markdownHost_->appearanceChanged();
    // Skipped while editing, when showHighlightedCode() would drop the result anyway.
    if (shownCode_ && !isEditing() &&
        (state_.kindName == QLatin1String("code") || showsRichSource()))
        startColouring(state_.previewId);
}

// Folder browsing

void PreviewPane::openDirectoryChild(const QString& path) {
    // Opening "b" in "/a" leaves the stack at [/a]; opening a file in "/a/b" then makes it [/a,
    // /a/b]. currentDirectory_ stays set until the child is rendered, so a second child opened
    // before that finds "/a" already on top and does not push it twice.
    if (currentDirectory_ && (browseStack_.empty() || browseStack_.back() != *currentDirectory_))
        browseStack_.push_back(*currentDirectory_);
    showInternal({path}, false);
}

void PreviewPane::browseBack() {
    if (browseStack_.empty()) return;
    const QUrl folder = browseStack_.back();
    // Popped before it is shown, so the folder on screen is not on the stack itself; opening a
    // child from it pushes it again. With an empty stack Back does nothing.
    browseStack_.pop_back();
    showInternal({folder.toLocalFile()}, false);
}

void PreviewPane::resizeEvent(QResizeEvent*) {
    layoutHosts();
}

// Editing in place

void PreviewPane::noteEditable(const QString& path, const QString& contents, bool truncated) {
    state_.edit.url = QUrl::fromLocalFile(path);
    state_.edit.contents = contents;
    state_.edit.truncated = truncated;
}

void PreviewPane::clearEditable() {
    state_.edit.forgetShown();
}

bool PreviewPane::isEditing() const {
    return state_.edit.isEditing();
}

bool PreviewPane::isDirty() const {
    return state_.edit.isDirty();
}

void PreviewPane::dropEditSession() {
    // The text host was handed a reference to the session, so it has to leave editing before the
    // session is destroyed.
    textHost_->endEditing();
    state_.edit.session.reset();
}

std::optional<QString> PreviewPane::editRefusalMessage() const {
    // No host has been installed under a name yet, so there is no kind to ask PreviewEditability
    // about.
    if (state_.kindName.isEmpty())
        return PreviewEditability::message(PreviewEditRefusal::unsupportedKind);
    const auto refusal =
        PreviewEditability::refusal(state_.kindName, state_.edit.truncated, state_.edit.url);
    if (!refusal) return std::nullopt;
    return PreviewEditability::message(*refusal);
}

std::optional<QString> PreviewPane::beginEditing() {
    if (isEditing()) return std::nullopt;
    if (auto refusal = editRefusalMessage()) return refusal;
    if (!state_.edit.url || !state_.edit.contents)
        return PreviewEditability::message(PreviewEditRefusal::missing);
    // Nothing still under way may replace the text while it is edited.
    const QUrl url = *state_.edit.url;
    // The URL, the text and the truncated flag are copied first because startRequest() below
    // clears them; noteEditable() then puts them back under the new id.
    const QString contents = *state_.edit.contents;
    const bool truncated = state_.edit.truncated;
    startRequest();
    cancelColouring();
    // The text on screen already belongs to the new id, and no render() will follow to mark it as
    // rendered.
    state_.renderedPreviewId = state_.previewId;
    noteEditable(url.toLocalFile(), contents, truncated);
    if (currentHost_ != textHost_)
        install(textHost_, state_.kindName.isEmpty() ? QStringLiteral("text") : state_.kindName);
    dismissFindBar();
    // The pane's state owns the session, and the text host works on it by reference until
    // dropEditSession().
    state_.edit.session = std::make_unique<PreviewEditSession>(url, contents);
    textHost_->beginEditing(*state_.edit.session);
    updateOverlayChrome();
    return std::nullopt;
}

// A failed save leaves the session as the text host left it, so the user can try again. Without a
// session nothing is written and no saveCompleted signal is sent.
std::optional<QString> PreviewPane::saveEdits() {
    if (!isEditing()) return std::nullopt;
    if (const auto error = textHost_->save()) {
        const QString message = error->message();
        Q_EMIT saveCompleted(message);
        return message;
    }
    // Taken from the session after the save, so that the pane's record of the file's text matches
    // the session's new baseline.
    state_.edit.contents = state_.edit.session->baseline();
    Q_EMIT saveCompleted(std::nullopt);
    return std::nullopt;
}

void PreviewPane::endEditing() {
    if (!isEditing()) return;
    // Copied because show() leads to startRequest(), which clears the edit record.
    const std::optional<QUrl> url = state_.edit.url;
    // Must come before show(), which would otherwise see the file being edited, keep the session
    // and return. Since show() counts as a new selection, the browse stack is forgotten as well.
    dropEditSession();
    if (url) show(std::vector<QUrl>{*url});
}

PreviewKind PreviewServices::classify(const QString& path, const ClassifierHooks& hooks) const {
    return PreviewClassifier::classify(path, hooks);
}

StyledText PreviewServices::highlight(const QString& contents,
                                      const std::optional<QString>& language, bool dark) const {
    return CodeHighlightService::highlight(contents, language, dark);
}

PreviewSaveAnswer PreviewServices::askToSave(const QString& fileName, QWidget* window) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnix"),
                    QStringLiteral("Save changes to ") + fileName + QLatin1Char('?'),
                    QMessageBox::NoButton, window);
    box.setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    // exec() runs an event loop of its own, so timers and workers' answers can still arrive while
    // the question is open; render() ignores them as long as the edit session lives.
    box.exec();
    if (box.clickedButton() == save) return PreviewSaveAnswer::save;
    if (box.clickedButton() == discard) return PreviewSaveAnswer::discard;
    // Escape and closing the box count as Cancel, so only a click on Discard gives up the edits.
    return PreviewSaveAnswer::cancel;
}

void PreviewServices::openLink(const QUrl& url) {
    // The URL goes out percent-encoded, a space in the path as %20.
    platform::GioOpener().openUrl(url.toString(QUrl::FullyEncoded).toStdString());
}

// Only gives the answer and never ends the session, not even for Discard: the caller has to do
// that before it replaces the preview, as show() does with dropEditSession().
bool PreviewPane::confirmDiscardIfDirty() {
    if (!isDirty()) return true;
    const QString name = state_.edit.url ? QFileInfo(state_.edit.url->toLocalFile()).fileName()
                                         : QStringLiteral("this file");
    const PreviewSaveAnswer answer = services_->askToSave(name, window());
    switch (answer) {
        case PreviewSaveAnswer::save:
            // saveEdits() returns an error message or nothing, so the negation is true only when
            // the save worked. After a failed save the caller stays where it is and the edits are
            // kept.
            return !saveEdits();
        case PreviewSaveAnswer::discard:
            return true;
        case PreviewSaveAnswer::cancel:
            return false;
    }
    return false;
}

}  // namespace tarnix::preview

#include "moc_preview_pane.cpp"
