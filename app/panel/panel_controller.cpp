#include "panel/panel_controller.h"

#include <unistd.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "chrome/search_chrome.h"
#include "chrome/search_field.h"
#include "engine_client/engine_client.h"
#include "engine_client/search_backend.h"
#include "launcher/suggestions/fallback_rows.h"
#include "log/tarnix_log.h"
#include "panel/action_service.h"
#include "panel/history_column.h"
#include "panel/panel_assist.h"
#include "panel/panel_frame.h"
#include "panel/panel_launcher.h"
#include "panel/panel_logic.h"
#include "panel/panel_photos.h"
#include "panel/panel_preview.h"
#include "panel/panel_stores.h"
#include "panel/result_context_menu.h"
#include "panel/result_services.h"
#include "panel/selection_actions.h"
#include "panel/tarnix_panel.h"
#include "platform/appearance/appearance.h"
#include "preview/ui/preview_pane.h"
#include "results/accessibility_labels.h"
#include "results/icon_cache.h"
#include "results/ranking_popover.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "style/glass.h"

namespace tarnix::panel {

namespace {

// Trimmed of white space and line ends.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

void applyFieldColours(QLineEdit* field) {
    QPalette pal = field->palette();
    pal.setColor(QPalette::Text, Glass::labelColor());
    pal.setColor(QPalette::PlaceholderText, Glass::tertiaryLabelColor());
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Highlight, Glass::selectionFill.color());
    pal.setColor(QPalette::HighlightedText, Glass::labelColor());
    field->setPalette(pal);
}

}  // namespace

PanelController::PanelController(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      panel_(std::make_unique<TarnixPanel>()),
      photos_(std::make_unique<PanelPhotos>(options_.photos, asHost(), options_.results)),
      places_(std::make_unique<PlacesStore>(options_.defaults)) {
    buildInterface();
    wireActions();
    buildLauncher();
}

PanelController::~PanelController() = default;

const QString PanelController::kSearchHelp = QStringLiteral(
    "Type to search. Up and Down move the selection. Return opens. Tab completes the selected "
    "name, or moves focus with keyboard navigation enabled.");

AskSelectionCardHost* PanelController::askHost() const {
    return assist_->askCard();
}

const settings::Settings& PanelController::currentSettings() const {
    return options_.store->settings();
}

bool PanelController::isVisible() const {
    return panel_->isVisible();
}

bool PanelController::inFileSearch() const {
    return session_.mode().isFiles() && activeView_ == PanelView::search;
}

void PanelController::buildInterface() {
    frame_ = std::make_unique<PanelFrame>(*panel_, session_, options_.defaults);
    connect(frame_.get(), &PanelFrame::resized, this, [this] { history_->applyVisibility(); });
    history_ = std::make_unique<HistoryColumn>(HistoryColumn::Links{
        *this, session_, *options_.store, *panel_, options_.actions, options_.opening});
    card_ = new GlassSurfaceView(TarnixPanel::kCornerRadius, panel_.get());
    auto* panelLayout = new QVBoxLayout(panel_.get());
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(card_);

    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);

    // Top area: the query bar, 58 high, the field 14 from the leading edge
    // and 16 from the trailing one.
    auto* queryBar = new QWidget(card_);
    queryBar->setFixedHeight(58);
    auto* queryRow = new QHBoxLayout(queryBar);
    queryRow->setContentsMargins(14, 0, 16, 0);
    queryRow->setSpacing(10);
    searchField_ = new SearchField(queryBar);
    searchField_->setFrame(false);
    searchField_->setFont(Glass::searchFont());
    searchField_->setFixedHeight(32);
    searchField_->setPlaceholderText(QStringLiteral("Search files"));
    searchField_->setAccessibleName(QStringLiteral("Search files"));
    searchField_->setToolTip(kSearchHelp);
    searchField_->setAccessibleDescription(kSearchHelp);
    searchField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    searchField_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    applyFieldColours(searchField_);
    queryRow->addWidget(searchField_, 1, Qt::AlignVCenter);
    buildQueryBarToggles(queryRow);
    cardLayout->addWidget(queryBar);

    auto* hairline = new GlassFillView(Glass::separator, std::nullopt, 0, card_);
    hairline->setFixedHeight(1);
    cardLayout->addWidget(hairline);

    // Body: the results / preview split above the footer.
    auto* body = new QWidget(card_);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, body);
    split->setHandleWidth(1);
    split->setChildrenCollapsible(false);
    resultsColumn_ = new QWidget(split);
    auto* resultsLayout = new QVBoxLayout(resultsColumn_);
    resultsLayout->setContentsMargins(0, 4, 0, 0);
    resultsTable_ = new ResultsTable(IconCache::shared(), resultsColumn_);
    resultsLayout->addWidget(resultsTable_);
    split->addWidget(resultsColumn_);
    preview_ = std::make_unique<PanelPreview>(
        PanelPreview::Links{*this, *resultsTable_, *options_.store, *photos_, options_.actions,
                            options_.engine, options_.launcherSources.clipboard});
    preview_->build(split);
    split->setStretchFactor(1, 1);
    searchBody_ = buildSidebarColumn(split);
    bodyLayout->addWidget(searchBody_, 1);
    footer_ = new FooterBar(options_.defaultApplication, body);
    bodyLayout->addWidget(footer_);
    cardLayout->addWidget(body, 1);

    contextMenu_ =
        new ResultContextMenu(*resultsTable_, footer_, options_.actions, options_.results, this);
    rankingPopover_ = new RankingPopover(*resultsTable_, this);
    selection_ = std::make_unique<SelectionActions>(SelectionActions::Links{
        *this, session_, *resultsTable_, *footer_, *options_.store, options_.actions,
        options_.results, options_.opening, options_.engine});
    if (options_.results) {
        rankingPopover_->reasons = [results = options_.results](const engine_client::Hit& hit) {
            return results->rankingReasons(hit);
        };
    }
    // The rename question opens over the panel.
    if (options_.actions) options_.actions->setHostWindow(panel_.get());
    buildSearchChrome(cardLayout, resultsLayout);
    assist_ = std::make_unique<PanelAssist>(PanelAssist::Links{
        *this, *searchField_, commands_, options_.assist, options_.settings, options_.actions});
    assist_->build(bodyLayout, queryRow, preview_->pane()->parentWidget(), options_.askCard);
    connect(assist_.get(), &PanelAssist::searchRequested, this, &PanelController::showSearch);
}

// Files dropped on the panel search for themselves, as drops on a tray icon
// would.
bool PanelController::filesDropped(const std::vector<QUrl>& files) {
    if (!options_.dropQuery) return false;
    const std::optional<QString> query = options_.dropQuery(files);
    if (!query) return false;
    show(*query);
    return true;
}

void PanelController::focusLost() {
    // Judged after this turn of the event loop: hiding the panel loses the
    // focus too, and that must not dismiss it a second time (which would
    // keep a query the first dismissal dropped).
    QTimer::singleShot(0, this, [self = QPointer<PanelController>(this)] {
        if (!self) return;
        PanelLogic::FocusLoss loss;
        loss.dismissOnClickOutside = self->options_.dismissOnClickOutside;
        loss.visible = self->isVisible();
        loss.presentingModal = self->presentingModal_;
        loss.settlingAfterModal = !self->modalSettling_.hasExpired();
        loss.quickLookVisible = loss.visible && self->selection_->quickLookVisible();
        loss.pinned = self->currentSettings().overlayPinned;
        switch (PanelLogic::focusLossAnswer(loss)) {
            case PanelLogic::FocusLossAnswer::stay:
                return;
            case PanelLogic::FocusLossAnswer::takeFocusBack:
                self->takeFocusBack();
                return;
            case PanelLogic::FocusLossAnswer::dismiss:
                self->dismiss(false, true);
                return;
        }
    });
}

void PanelController::modalPresented(bool up) {
    presentingModal_ = up;
    if (up) {
        modalSettling_ = QDeadlineTimer();
        return;
    }
    // The dialog's parent may get the keyboard only after this, or not at
    // all: the panel asks for it and keeps it while the hand-over settles.
    modalSettling_.setRemainingTime(kModalSettle);
    takeFocusBack();
}

void PanelController::takeFocusBack() {
    if (!isVisible()) return;
    panel_->raise();
    panel_->activateWindow();
    // The window manager may refuse the toolkit's request as focus stealing;
    // the pager's request it follows.
    if (options_.windows) options_.windows->activate(panel_->winId(), 0);
    searchField_->setFocus(Qt::ActiveWindowFocusReason);
}

void PanelController::wireActions() {
    panel_->setEvents(this);
    connect(searchField_, &QLineEdit::textChanged, &session_, &PanelSession::setQuery);
    connect(searchField_, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    followSession();
    connect(resultsTable_, &ResultsTable::openRequested, this, [this] {
        if (!runLauncherAction()) selection_->openSelected();
    });
    if (options_.actions) {
        // Files changed on disk: the visible panel searches again.
        connect(options_.actions, &ActionService::filesDidChange, this, [this] { filesChanged(); });
        // The screen reader hears the count on its own: an alert on the
        // field would read the field's name instead.
        resultCount_ = std::make_unique<ResultCountAnnouncer>(
            [actions = options_.actions](const QString& text) { actions->announce(text); });
    }
    connect(contextMenu_, &ResultContextMenu::copyPathRequested, selection_.get(),
            &SelectionActions::copyPath);
    connect(contextMenu_, &ResultContextMenu::trashRequested, selection_.get(),
            &SelectionActions::trash);
    connect(selection_.get(), &SelectionActions::quickLookClosed, this, [this] {
        panel_->activateWindow();
        searchField_->setFocus();
    });
    connect(contextMenu_, &ResultContextMenu::presentingMenu, this,
            [this](bool up) { presentingModal_ = up; });
    connect(contextMenu_, &ResultContextMenu::presentingDialog, this,
            &PanelController::modalPresented);
    if (options_.engine) {
        // The client may have published before the panel existed (no folder
        // chosen, the engine failed to start): the footer starts from that.
        footer_->show(options_.engine->status());
        connect(options_.engine, &engine_client::SearchBackend::hitsChanged, this,
                &PanelController::hitsChanged);
        connect(options_.engine, &engine_client::SearchBackend::statusChanged, this,
                [this](const engine_client::TarnixStatus& status) {
                    footer_->show(status);
                    indexMayHaveChanged(status);
                });
    }
    if (platform::Appearance* appearance = Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this, [this] {
            applyFieldColours(searchField_);
            searchField_->followAppearance();
            refreshListStyle();
            renderChrome();
        });
    wireSidebar();
    wireSearchChrome();
    registerCommands();
    preview_->registerCommands(commands_);
    connect(preview_.get(), &PanelPreview::editingChanged, footer_, &FooterBar::setEditing);
    connect(preview_.get(), &PanelPreview::copied, footer_, &FooterBar::flashCopied);
    connect(preview_.get(), &PanelPreview::message, footer_, &FooterBar::showTransientMessage);
    connect(photos_.get(), &PanelPhotos::rowsChanged, this,
            [this](const std::vector<LauncherRow>& rows) {
                if (isVisible() && activeView_ == PanelView::search &&
                    session_.mode().kind == launcher::LauncherMode::Case::photos)
                    showPhotoRows(rows);
            });
    if (options_.actions)
        connect(photos_.get(), &PanelPhotos::announce, options_.actions, &ActionService::announce);
}

// Showing and hiding

void PanelController::show(std::uint32_t timestamp) {
    if (session_.lifecycle() == PanelSession::Lifecycle::tornDown) return;
    launcher::AppCatalog::shared().refreshIfStale(PanelLauncher::kCatalogMaxAgeSeconds);
    if (options_.windows) {
        const std::optional<platform::ForeignWindow> active = options_.windows->activeWindow();
        // Our own windows (the settings window, the panel) keep the earlier one.
        if (!active)
            previousWindow_.reset();
        else if (active->pid != ::getpid())
            previousWindow_ = active;
    }
    if (activeView_ == PanelView::search) {
        Q_EMIT searchViewWillShow();
        const QString text = session_.queryToRestore().value_or(QString());
        session_.setQueryToRestore(std::nullopt);
        searchField_->setText(text);
        searchField_->applyPresentation(0);
        filterChips_->show(text);
        syncChipRow();
        // The folder the user works in: shown in the places chip, handed to
        // the engine, and remembered as a place for Ctrl+1 to Ctrl+3.
        const std::optional<std::string> folder =
            options_.results ? options_.results->contextFolder(previousWindow_) : std::nullopt;
        setCurrentContextPath(folder ? std::optional(QString::fromStdString(*folder))
                                     : std::nullopt);
        if (options_.engine) options_.engine->setContext(folder);
        if (folder) places_->remember(QString::fromStdString(*folder));
        // Nothing of the last query survives it: its launcher rows, its
        // suggestions and its hits leave with their selection, so Return on
        // the new field cannot perform an old row again.
        session_.setListChrome(std::nullopt, std::nullopt);
        session_.setMode({});
        session_.setHits({}, {});
        searchField_->setPlaceholderText(session_.mode().placeholder());
        suggestionsQuery_.clear();
        launcherRows_.clear();
        ResultsTable::Update reset;
        reset.hits = std::vector<Hit>();
        reset.suggestions = std::vector<LauncherRow>();
        reset.header = "Results";
        reset.launcherRows.emplace(std::nullopt);
        resultsTable_->apply(std::move(reset));
        if (!isBlank(text)) {
            if (updateLauncherMode() && session_.mode().isFiles()) {
                updateSuggestions();
                searchEngine(text);
            }
        } else {
            searchEngine(text);
        }
    } else {
        // The assistant view comes back as it was left, its question in the field.
        assist_->reshown();
    }
    presentPanel(timestamp);
}

void PanelController::show(const QString& query, std::uint32_t timestamp) {
    if (session_.lifecycle() == PanelSession::Lifecycle::tornDown) return;
    if (activeView_ != PanelView::search) {
        activeView_ = PanelView::search;
        applyViewChrome();
        searchField_->clear();
    }
    show(timestamp);
    searchField_->setText(query);
    searchField_->applyPresentation(0);
    filterChips_->show(query);
    syncChipRow();
    if (updateLauncherMode() && session_.mode().isFiles()) {
        updateSuggestions();
        searchEngine(query);
    }
}

void PanelController::presentPanel(std::uint32_t timestamp) {
    frame_->restore();
    applyFieldColours(searchField_);
    refreshListStyle();
    if (options_.windows) panel_->setShapedCorners(!options_.windows->hasCompositor());
    panel_->show();
    session_.setLifecycle(PanelSession::Lifecycle::shown);
    if (options_.windows) options_.windows->prepareFloatingPanel(panel_->winId());
    panel_->raise();
    panel_->activateWindow();
    if (options_.windows) options_.windows->activate(panel_->winId(), timestamp);
    searchField_->setFocus(Qt::ActiveWindowFocusReason);
    frame_->applySplit();
    history_->applyVisibility();
    // The window manager may not have handed over the focus yet: ask once
    // more after this turn of the event loop.
    QPointer<PanelController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || (self->panel_->isActiveWindow() && self->searchField_->hasFocus())) return;
        self->takeFocusBack();
    });
}

bool PanelController::open(const QString& path) {
    return selection_->open(path);
}

void PanelController::dismiss(bool restoringFocus, bool rememberQuery) {
    if (activeView_ == PanelView::search) {
        const QString text = searchField_->text();
        session_.setQueryToRestore(rememberQuery && !isBlank(text) ? std::optional(text)
                                                                   : std::nullopt);
    }
    // A result that arrives after this is for an older query id and dropped.
    if (options_.engine) options_.engine->cancelCurrentQuery();
    photos_->cancel();
    presentingModal_ = false;
    rankingPopover_->closeWhyPopover();
    const bool wasActive = panel_->isActiveWindow();
    // The footer showed the settings' notices while the panel was up: the
    // one about a damaged file is told once.
    if (options_.store && panel_->isVisible()) options_.store->noticeShown();
    panel_->hide();
    session_.setLifecycle(PanelSession::Lifecycle::hidden);  // a torn-down session stays so
    if (restoringFocus && wasActive && previousWindow_ && options_.windows)
        options_.windows->activate(previousWindow_->id, 0);
}

void PanelController::tearDown() {
    if (options_.assist) options_.assist->stopAnswering();
    if (options_.actions) {
        options_.actions->hideNotice();
        options_.actions->quickLookService().close();
    }
    dismiss(false, false);
    session_.setLifecycle(PanelSession::Lifecycle::tornDown);
}

// The search flow

void PanelController::controlTextDidChange() {
    if (activeView_ != PanelView::search) return;
    searchField_->applyPresentation(0);
    filterChips_->show(searchField_->text());
    syncChipRow();
    if (!updateLauncherMode() || !session_.mode().isFiles()) return;
    updateSuggestions();
    searchEngine(searchField_->text());
}

void PanelController::searchEngine(const QString& text) {
    if (isBlank(text) && !currentSettings().showRecents) {
        if (options_.engine) options_.engine->cancelCurrentQuery();
        session_.setListChrome(std::nullopt, std::nullopt);
        ResultsTable::Update update;
        update.hits = std::vector<Hit>();
        resultsTable_->apply(std::move(update));
        return;
    }
    if (options_.engine)
        options_.engine->search(text.toStdString());
    else if (isBlank(text))
        showRecentsOnly();
}

void PanelController::hitsChanged() {
    if (!inFileSearch()) return;
    ResultsTable::Update update;
    // A new text starts at the best hit; a refresh of the same text keeps
    // the selection.
    update.preferTop = options_.engine->lastQuery() != session_.shownQuery();
    const QScopedValueRollback refreshing(refreshingHits_, !update.preferTop);
    session_.setHits(merged(options_.engine->hits()), options_.engine->lastQuery());
    applyListChrome(session_.hits());
    if (std::vector<LauncherRow> fallback = fallbackRows(); !fallback.empty()) {
        update.suggestions = std::move(fallback);
        update.header = launcher::FallbackRows::header(searchField_->text().toStdString());
        // The header says that no file matched.
        session_.setListChrome(session_.notice(), std::nullopt);
    } else if (showsOnlyFallbackRows() && !session_.hits().empty()) {
        // The same text finds files now (one put back from the Trash, one
        // the index learnt of late): the offers made for "no file matched"
        // go, and the best file is selected, so Return opens it instead of
        // searching the web.
        update.suggestions = std::vector<LauncherRow>();
        update.header = "Results";
        update.preferTop = true;
    }
    update.hits = session_.sortedHits();
    resultsTable_->apply(std::move(update));
    // The field and the error line tell which filter the engine rejected.
    if (session_.shownQuery() == searchField_->text().toStdString()) {
        const std::uint32_t filterError = options_.engine->lastSearchStats().filterError;
        searchField_->applyPresentation(filterError);
        filterErrorLabel_->setVisible(filterError != 0);
    }
    showResultHeader();
    if (resultCount_)
        resultCount_->announce(static_cast<qsizetype>(
            resultsTable_->hits().size() + resultsTable_->model().content().suggestions.size()));
}

void PanelController::selectionChanged() {
    const ResultsSelection selection = session_.selection();
    if (const std::optional<LauncherRow> row = session_.selectedLauncherRow();
        row && selection.all.empty()) {
        footer_->show(FooterLauncherRow{
            QString::fromStdString(row->title), QString::fromStdString(row->symbol),
            row->iconPath ? QString::fromStdString(*row->iconPath) : QString(),
            QString::fromStdString(row->action.footerVerb())});
        previewSelection(selection);
        return;
    }
    // The hints name the editor Ctrl+Return opens the first hit in.
    std::optional<QString> editor;
    if (options_.results && !selection.all.empty()) {
        if (const std::optional<std::string> name = options_.results->projectEditorName(
                selection.all.front(), previousApplicationPid()))
            editor = QString::fromStdString(*name);
    }
    footer_->show(selection.all, previewSelection(selection), editor);
}

int PanelController::previewSelection(const ResultsSelection& selection) {
    // A row the user chose replaces the ask card; the same query answered
    // again, however its rows moved, leaves the card and what is typed in it.
    if (assist_ && !refreshingHits_) assist_->askCard()->hide();
    const std::optional<LauncherRow> row = session_.selectedLauncherRow();
    const int matches = preview_->show(selection, row, searchField_->text());
    // An open Quick Look window follows the selected files.
    if (!row || !selection.all.empty()) selection_->followSelection(selection.urls);
    return matches;
}

void PanelController::refreshListStyle() {
    // The list takes its colours and fonts anew when the appearance changed.
    resultsTable_->update();
    resultsTable_->tableView()->viewport()->update();
}

// The context menu and the ranking popover

void PanelController::showContextMenu() {
    contextMenu_->showContextMenu();
}

void PanelController::showWhy() {
    rankingPopover_->showWhy(resultsTable_->selectedRow());
}

// What the panel's parts ask of it

QWidget* PanelController::panelWindow() const {
    return panel_.get();
}

void PanelController::showFooterMessage(const QString& text) {
    footer_->showTransientMessage(text);
}

void PanelController::focusSearchField() {
    searchField_->setFocus(Qt::OtherFocusReason);
}

void PanelController::searchAgain() {
    searchEngine(searchField_->text());
}

std::optional<std::int64_t> PanelController::previousApplicationPid() const {
    if (!previousWindow_ || previousWindow_->pid <= 0) return std::nullopt;
    return previousWindow_->pid;
}

// Files changed on disk

void PanelController::filesChanged() {
    // The index learns of the change from the file-system watcher a moment
    // later; searching only now would keep showing a file just trashed.
    if (options_.engine) changeAwaitingIndex_ = options_.engine->status().lastFSEventMs;
    if (isVisible()) searchEngine(searchField_->text());
}

void PanelController::contentDidChange() {
    if (isVisible() && activeView_ == PanelView::search && session_.mode().isFiles())
        searchEngine(searchField_->text());
}

void PanelController::indexMayHaveChanged(const engine_client::TarnixStatus& status) {
    if (!changeAwaitingIndex_ || status.lastFSEventMs == *changeAwaitingIndex_) return;
    changeAwaitingIndex_.reset();
    if (isVisible()) searchEngine(searchField_->text());
}

}  // namespace tarnix::panel

#include "moc_action_service.cpp"
#include "moc_panel_controller.cpp"
