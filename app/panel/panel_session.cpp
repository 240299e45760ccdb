/*
 * Setters store their new values before emitting, so a directly connected slot that reads the
 * session back sees the new state. Except in setMode and setHits, which emit on each call, an
 * equal value returns early without a signal.
 */
#include "panel/panel_session.h"

#include <utility>

#include "results/result_rows.h"

namespace tarnix::panel {

void PanelSession::setLifecycle(Lifecycle lifecycle) {
    if (lifecycle_ == lifecycle || lifecycle_ == Lifecycle::tornDown) return;
    lifecycle_ = lifecycle;
    Q_EMIT lifecycleChanged(lifecycle_);
}

void PanelSession::setQuery(const QString& text) {
    if (text == query_) return;
    query_ = text;
    Q_EMIT queryChanged(query_);
}

void PanelSession::setMode(launcher::LauncherMode mode) {
    mode_ = std::move(mode);
    Q_EMIT modeChanged();
}

// Hits and their query change together before the one signal, so a slot never pairs new hits with
// the former query.
void PanelSession::setHits(std::vector<engine_client::Hit> hits, std::string answering) {
    hits_ = std::move(hits);
    shownQuery_ = std::move(answering);
    Q_EMIT hitsChanged();
}

void PanelSession::setSort(ResultSort sort) {
    if (sort == sort_) return;
    sort_ = sort;
    Q_EMIT sortChanged(sort_);
}

// Sorts anew on each call, so keep the result when looping.
std::vector<engine_client::Hit> PanelSession::sortedHits() const {
    return sortHits(hits_, sort_);
}

// A change in either part is enough: the same files with a different launcher row still emit,
// once.
void PanelSession::setSelection(ResultsSelection selection,
                                std::optional<launcher::LauncherRow> launcherRow) {
    if (selection == selection_ && launcherRow == selectedLauncherRow_) return;
    selection_ = std::move(selection);
    selectedLauncherRow_ = std::move(launcherRow);
    Q_EMIT selectionChanged();
}

void PanelSession::setListChrome(std::optional<launcher::LauncherRow> notice,
                                 std::optional<std::string> emptyCaption) {
    if (notice == notice_ && emptyCaption == emptyCaption_) return;
    notice_ = std::move(notice);
    emptyCaption_ = std::move(emptyCaption);
    Q_EMIT listChromeChanged();
}

void PanelSession::setResultHeader(std::optional<ResultHeader> header) {
    if (header == resultHeader_) return;
    resultHeader_ = std::move(header);
    Q_EMIT resultHeaderChanged();
}

// Replaces the whole struct: to change one switch, start from a copy of chrome(), or splitFraction
// falls back to 0.42.
void PanelSession::setChrome(Chrome chrome) {
    if (chrome == chrome_) return;
    chrome_ = chrome;
    Q_EMIT chromeChanged();
}

}  // namespace tarnix::panel

#include "moc_panel_session.cpp"
