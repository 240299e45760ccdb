#include "preview/ui/preview_pane.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include "preview/ui/archive_host.h"
#include "preview/ui/card_host.h"
#include "preview/ui/grid_host.h"
#include "preview/ui/pdf_host.h"
#include "preview/ui/text_host.h"

namespace tarnix::preview {

// What a request asks: the files, and whether the job was cancelled.
struct PreviewPane::Request {
    std::vector<QString> paths;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// What the worker found: the kind of one file (with the facts of its card
// when the pane shows a card for it), or the size of several.
struct PreviewPane::Result {
    PreviewKind kind;
    std::optional<FileMeta> meta;
    std::size_t count = 0;
    std::uint64_t totalBytes = 0;
};

namespace {

// Kinds the pane shows in a view of its own; every other one on the card.
bool hasOwnView(const PreviewKind& k) {
    return std::holds_alternative<kind::Text>(k) || std::holds_alternative<kind::Code>(k) ||
           std::holds_alternative<kind::Grid>(k) || std::holds_alternative<kind::Archive>(k) ||
           hasMediaView(k);
}

// Kinds whose card shows the file's facts without a reason of the classifier.
bool wantsFacts(const PreviewKind& k) {
    return !hasOwnView(k) && !std::holds_alternative<kind::Empty>(k) &&
           !std::holds_alternative<kind::Missing>(k) &&
           !std::holds_alternative<kind::TooLarge>(k) &&
           !std::holds_alternative<kind::Metadata>(k) && !std::holds_alternative<kind::Binary>(k) &&
           !std::holds_alternative<kind::Package>(k);
}

QString pathOf(const PreviewKind& k) {
    return std::visit(
        [](const auto& v) -> QString {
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
        if (::stat(QFile::encodeName(p).constData(), &st) != 0 || S_ISDIR(st.st_mode) ||
            st.st_size < 0)
            continue;
        sum += std::uint64_t(st.st_size);
    }
    return sum;
}

PreviewPane::PreviewPane(PreviewPaneOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    pool_.setMaxThreadCount(2);
    setAccessibleName(QStringLiteral("Preview"));
    setAccessibleDescription(
        QStringLiteral("Shows the selected file. Ctrl+F finds in the preview. Ctrl+G finds the "
                       "next content match when "
                       "searching with content:."));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    contentCard_ = new PreviewFillView(PreviewGlass::cardFill(), PreviewGlass::cardStroke(), 12,
                                       options_.appearance, this);
    textHost_ = new TextHostView(options_.appearance, contentCard_);
    textHost_->announce = options_.announce;
    textHost_->hide();
    gridHost_ = new GridHostView(options_.appearance, contentCard_);
    gridHost_->hide();
    archiveHost_ = new ArchiveHostView(options_.appearance, contentCard_);
    archiveHost_->hide();
    buildMediaHosts();
    cardHost_ = new CardHostView(options_.appearance, this);
    cardHost_->hide();
    install(cardHost_, QStringLiteral("card"));
    cardHost_->showEmpty();
}

PreviewPane::~PreviewPane() {
    if (cancelled_) cancelled_->store(true);
    pool_.waitForDone();
}

std::uint64_t PreviewPane::startRequest() {
    ++previewId_;
    clearEditable();
    scheduledFind_.reset();
    if (cancelled_) cancelled_->store(true);
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    return previewId_;
}

bool PreviewPane::show(const std::vector<QUrl>& urls) {
    if (isEditing()) {
        const auto standard = [](const QUrl& u) {
            return QUrl::fromLocalFile(QDir::cleanPath(u.toLocalFile()));
        };
        const std::optional<QUrl> requested =
            urls.size() == 1 ? std::optional(standard(urls.front())) : std::nullopt;
        const std::optional<QUrl> edited =
            editableURL_ ? std::optional(standard(*editableURL_)) : std::nullopt;
        if (urls.size() <= 1 && requested == edited) return true;
        if (!confirmDiscardIfDirty()) return false;
        textHost_->endEditing();
    }
    auto request = std::make_shared<Request>();
    for (const QUrl& url : urls) request->paths.push_back(url.toLocalFile());
    const std::uint64_t id = startRequest();
    request->cancelled = cancelled_;
    QPointer<PreviewPane> self(this);
    QTimer::singleShot(options_.debounceMs, this, [self, id, request] {
        if (!self || request->cancelled->load() || self->previewId_ != id) return;
        if (request->paths.empty()) {
            self->render(Result{kind::Empty{}, std::nullopt}, id);
            return;
        }
        self->classifyLater(id, request);
    });
    return true;
}

void PreviewPane::classifyLater(std::uint64_t id, std::shared_ptr<Request> request) {
    auto classify = options_.classify;
    const ClassifierHooks hooks = options_.hooks;
    pool_.start([this, id, request, classify, hooks] {
        if (request->cancelled->load()) return;
        auto result = std::make_shared<Result>();
        if (request->paths.size() == 1) {
            const QString& path = request->paths.front();
            result->kind = classify ? classify(path) : PreviewClassifier::classify(path, hooks);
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
                if (request->cancelled->load() || id != previewId_) return;
                render(*result, id);
            },
            Qt::QueuedConnection);
    });
}

void PreviewPane::render(const Result& result, std::uint64_t id) {
    if (id != previewId_) return;
    textHost_->resetFind();
    clearEditable();
    const PreviewKind& k = result.kind;
    if (renderMedia(k)) {
        finishRendering(id);
        return;
    }
    tearDownMediaHosts();
    if (result.count >= 2) {
        install(cardHost_, QStringLiteral("card"));
        cardHost_->showMultiSelect(result.count, result.totalBytes);
    } else if (const auto* text = std::get_if<kind::Text>(&k)) {
        install(textHost_, QStringLiteral("text"));
        const bool tail =
            text->truncated && QFileInfo(text->path).suffix().toLower() == QLatin1String("log");
        textHost_->show(text->contents, text->truncated, tail);
        noteEditable(text->path, text->contents, text->truncated);
    } else if (const auto* code = std::get_if<kind::Code>(&k)) {
        install(textHost_, QStringLiteral("code"));
        textHost_->show(code->contents, code->truncated, false);
        noteEditable(code->path, code->contents, code->truncated);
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

void PreviewPane::finishRendering(std::uint64_t id) {
    if (id != previewId_) return;
    renderedPreviewId_ = id;
    applyScheduledFind();
    Q_EMIT rendered(id);
}

void PreviewPane::teardown() {
    startRequest();
    tearDownMediaHosts();
    pdfHost_->clear();
    textHost_->resetFind();
    install(cardHost_, QStringLiteral("card"));
    cardHost_->showEmpty();
}

void PreviewPane::install(QWidget* host, const QString& kindName) {
    if (host == currentHost_ && kindName == activeKindName_) return;
    if (currentHost_ && currentHost_ != host) currentHost_->hide();
    currentHost_ = host;
    activeKindName_ = kindName;
    // The card fills the pane edge to edge; the text sits in the rounded
    // content card 10 inside each edge.
    contentCard_->setVisible(host != cardHost_);
    host->show();
    layoutHosts();
}

void PreviewPane::layoutHosts() {
    contentCard_->setGeometry(rect().adjusted(10, 10, -10, -10));
    textHost_->setGeometry(QRect(QPoint(0, 0), contentCard_->size()).adjusted(1, 1, -1, -1));
    gridHost_->setGeometry(textHost_->geometry());
    archiveHost_->setGeometry(textHost_->geometry());
    layoutMediaHosts(textHost_->geometry());
    cardHost_->setGeometry(rect());
}

void PreviewPane::resizeEvent(QResizeEvent*) {
    layoutHosts();
}

bool PreviewPane::findable() const {
    return currentHost_ == textHost_ &&
           (activeKindName_ == QLatin1String("text") || activeKindName_ == QLatin1String("code"));
}

void PreviewPane::scheduleFind(const std::optional<QString>& term, std::optional<int> line) {
    scheduledFind_ = ScheduledFind{previewId_, term, line};
    if (renderedPreviewId_ == previewId_) applyScheduledFind();
}

void PreviewPane::applyScheduledFind() {
    if (!scheduledFind_ || scheduledFind_->id != previewId_) return;
    const QString term = scheduledFind_->term.value_or(QString()).trimmed();
    if (!term.isEmpty() && showsPdf()) pdfHost_->startFind(term);
    if (!term.isEmpty() && findable()) textHost_->find(term);
    if (scheduledFind_->line && findable()) textHost_->scrollToLine(*scheduledFind_->line);
}

void PreviewPane::find(const std::optional<QString>& term) {
    if (showsPdf()) {
        pdfHost_->startFind(term.value_or(QString()));
        return;
    }
    if (findable()) textHost_->find(term);
}

bool PreviewPane::isFindActive() const {
    if (showsPdf()) return !pdfHost_->findTerm().isEmpty();
    return findable() && !textHost_->findPill()->isHidden();
}

void PreviewPane::findNext() {
    if (showsPdf()) return pdfHost_->goNextMatch();
    if (isFindActive()) textHost_->stepMatch(true);
}

void PreviewPane::findPrevious() {
    if (showsPdf()) return pdfHost_->goPrevMatch();
    if (isFindActive()) textHost_->stepMatch(false);
}

bool PreviewPane::copySelection() {
    if (showsPdf()) return pdfHost_->copySelection();
    return findable() && textHost_->copySelection();
}

// Editing in place

void PreviewPane::noteEditable(const QString& path, const QString& contents, bool truncated) {
    editableURL_ = QUrl::fromLocalFile(path);
    editableContents_ = contents;
    editableTruncated_ = truncated;
}

void PreviewPane::clearEditable() {
    editableURL_.reset();
    editableContents_.reset();
    editableTruncated_ = false;
}

bool PreviewPane::isEditing() const {
    return textHost_->editSession() != nullptr;
}

bool PreviewPane::isDirty() const {
    return isEditing() && textHost_->editSession()->isDirty();
}

std::optional<QString> PreviewPane::editRefusalMessage() const {
    if (activeKindName_.isEmpty())
        return PreviewEditability::message(PreviewEditRefusal::unsupportedKind);
    const auto refusal =
        PreviewEditability::refusal(activeKindName_, editableTruncated_, editableURL_);
    if (!refusal) return std::nullopt;
    return PreviewEditability::message(*refusal);
}

std::optional<QString> PreviewPane::beginEditing() {
    if (isEditing()) return std::nullopt;
    if (auto refusal = editRefusalMessage()) return refusal;
    if (!editableURL_ || !editableContents_)
        return PreviewEditability::message(PreviewEditRefusal::missing);
    // Nothing still under way may replace the text while it is edited.
    const QUrl url = *editableURL_;
    const QString contents = *editableContents_;
    const bool truncated = editableTruncated_;
    startRequest();
    renderedPreviewId_ = previewId_;
    noteEditable(url.toLocalFile(), contents, truncated);
    if (currentHost_ != textHost_)
        install(textHost_, activeKindName_.isEmpty() ? QStringLiteral("text") : activeKindName_);
    QPointer<PreviewPane> self(this);
    textHost_->dirtyDidChange = [self](bool dirty) {
        if (self && self->dirtyDidChange) self->dirtyDidChange(dirty);
    };
    textHost_->beginEditing(url, contents);
    return std::nullopt;
}

std::optional<QString> PreviewPane::saveEdits() {
    if (!isEditing()) return std::nullopt;
    if (const auto error = textHost_->save()) {
        const QString message = error->message();
        if (saveCompleted) saveCompleted(message);
        return message;
    }
    editableContents_ = textHost_->editSession()->baseline();
    if (saveCompleted) saveCompleted(std::nullopt);
    return std::nullopt;
}

void PreviewPane::endEditing() {
    if (!isEditing()) return;
    const std::optional<QUrl> url = editableURL_;
    textHost_->endEditing();
    if (url) show(std::vector<QUrl>{*url});
}

bool PreviewPane::confirmDiscardIfDirty() {
    if (!isDirty()) return true;
    const QString name = editableURL_ ? QFileInfo(editableURL_->toLocalFile()).fileName()
                                      : QStringLiteral("this file");
    PreviewSaveAnswer answer = PreviewSaveAnswer::cancel;
    if (options_.askToSave) {
        answer = options_.askToSave(name);
    } else {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnix"),
                        QStringLiteral("Save changes to ") + name + QLatin1Char('?'),
                        QMessageBox::NoButton, window());
        box.setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
        QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
        QPushButton* discard =
            box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save)
            answer = PreviewSaveAnswer::save;
        else if (box.clickedButton() == discard)
            answer = PreviewSaveAnswer::discard;
    }
    switch (answer) {
        case PreviewSaveAnswer::save:
            return !saveEdits();
        case PreviewSaveAnswer::discard:
            return true;
        case PreviewSaveAnswer::cancel:
            return false;
    }
    return false;
}

}  // namespace tarnix::preview
