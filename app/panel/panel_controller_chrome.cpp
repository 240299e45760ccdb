// The panel's search chrome: the chip row under the query bar (places chip
// and filter chips), the filter-error line, the result header above the
// list and the search help behind the query bar's help button.
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "chrome/search_chrome.h"
#include "chrome/search_field.h"
#include "engine_client/search_backend.h"
#include "panel/panel_controller.h"
#include "panel/panel_launcher.h"
#include "panel/panel_logic.h"
#include "panel/tarnix_panel.h"
#include "results/results_table.h"
#include "style/tarnix_typography.h"

namespace tarnix::panel {

void PanelController::buildSearchChrome(QVBoxLayout* cardLayout, QVBoxLayout* resultsLayout) {
    // The help button sits at the trailing end of the query row.
    if (auto* queryRow = qobject_cast<QHBoxLayout*>(searchField_->parentWidget()->layout())) {
        auto* help = new ChromeCapsuleButton(
            QStringLiteral("?"), TarnixTypography::font(11.5, QFont::Medium),
            &Glass::secondaryLabelColor, {}, searchField_->parentWidget());
        help->setAccessibleName(QStringLiteral("Search syntax help"));
        help->setToolTip(QStringLiteral("Shows the query syntax cheat sheet"));
        help->setAccessibleDescription(help->toolTip());
        QPointer<PanelController> self(this);
        help->closure = [self] {
            if (self) self->showSearchHelp();
        };
        queryRow->addWidget(help, 0, Qt::AlignVCenter);
        helpButton_ = help;
    }

    // Under the query bar: the places chip and the filter chips side by side,
    // then the filter-error line. Each closes up to height 0 when hidden.
    auto* chipRow = new QWidget(card_);
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(14, 0, 16, 0);
    chips->setSpacing(6);
    placesChip_ = new PlacesChipView(chipRow);
    filterChips_ = new FilterChipBar(chipRow);
    chips->addWidget(placesChip_, 0, Qt::AlignVCenter);
    chips->addWidget(filterChips_, 1, Qt::AlignVCenter);
    chips->addStretch(0);  // the places chip stays at the leading edge alone
    chipRow->setVisible(false);
    filterErrorLabel_ = new FilterErrorLabel(card_);
    filterErrorLabel_->setIndent(18);
    const int queryBarIndex = cardLayout->indexOf(searchField_->parentWidget());
    cardLayout->insertWidget(queryBarIndex + 1, chipRow);
    cardLayout->insertWidget(queryBarIndex + 2, filterErrorLabel_);

    resultHeader_ = new ResultHeaderView(resultsColumn_);
    resultHeader_->setContentsMargins(12, 0, 12, 0);
    resultsLayout->insertWidget(0, resultHeader_);
}

void PanelController::wireSearchChrome() {
    QPointer<PanelController> self(this);
    searchField_->commandHandler = [self](const SearchCommand& command) {
        if (self) self->handle(command);
    };
    connect(filterChips_, &FilterChipBar::removeTerm, this, [this](const QueryTerm& term) {
        searchField_->setText(QueryPresentation::removing(term, searchField_->text()));
        searchField_->applyPresentation(0);
        filterChips_->show(searchField_->text());
        syncChipRow();
        controlTextDidChange();
    });
    connect(placesChip_, &PlacesChipView::insertRequested, this, [this] {
        if (!currentContextPath_) return;
        const QString term = directoryIsRepository(*currentContextPath_) ? QStringLiteral("repo:.")
                                                                         : QStringLiteral("in:.");
        replaceQuery(PanelLogic::insertingTerm(term, searchField_->text()));
    });
    connect(placesChip_, &PlacesChipView::clearRequested, this,
            &PanelController::clearContextFilter);
    connect(resultHeader_, &ResultHeaderView::sortChanged, this, &PanelController::applySort);
    connect(&session_, &PanelSession::resultHeaderChanged, this, [this] {
        if (const auto& header = session_.resultHeader())
            resultHeader_->show(header->title, header->sortable);
        else
            resultHeader_->setVisible(false);
    });
}

void PanelController::syncChipRow() {
    QWidget* row = filterChips_->parentWidget();
    row->setVisible(!filterChips_->isHidden() || !placesChip_->isHidden());
}

void PanelController::setCurrentContextPath(std::optional<QString> path) {
    currentContextPath_ = std::move(path);
    launcher_->setContextFolder(
        currentContextPath_ ? std::optional(currentContextPath_->toStdString()) : std::nullopt);
    if (currentContextPath_)
        placesChip_->show(PanelLogic::lastPathComponent(*currentContextPath_), currentContextPath_);
    else
        placesChip_->show(std::nullopt, std::nullopt);
    syncChipRow();
}

// The title counts the rows shown against the candidates the engine scored;
// the sort applies to file hits only.
// One caption for each state of the list: the count above file hits; for a
// query without file hits the list's own caption or the suggestions' header
// says it, so the count header stays hidden.
void PanelController::showResultHeader() {
    const int shown = int(resultsTable_->hits().size());
    const QString text = searchField_->text();
    if (!inFileSearch() || (shown == 0 && !text.trimmed().isEmpty())) {
        session_.setResultHeader(std::nullopt);
        return;
    }
    const std::uint32_t scored = options_.engine ? options_.engine->lastSearchStats().scored : 0;
    session_.setResultHeader(
        PanelSession::ResultHeader{PanelLogic::headerTitle(text, shown, scored), shown > 0});
}

void PanelController::applySort(ResultSort sort) {
    session_.setSort(sort);
}

void PanelController::showSearchHelp() {
    if (helpPopover_ && helpPopover_->isVisible()) {
        helpPopover_->close();
        helpPopover_.reset();
        return;
    }
    helpPopover_ = SearchHelp::popover();
    QWidget* anchor = searchField_->parentWidget();
    const QPoint below =
        anchor->mapToGlobal(QPoint(anchor->width() - helpPopover_->width() - 16, anchor->height()));
    helpPopover_->move(below);
    helpPopover_->show();
}

}  // namespace tarnix::panel
