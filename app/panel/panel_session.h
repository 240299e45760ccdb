// PanelSession: the search panel's state in one plain object, without
// widgets: where the panel is in its life, the query text and the mode it
// reads as, the query to restore at the next show, the hits the list shows
// and the query they answer, their sort, what the list has selected, and the
// list's chrome (the notice row or the empty caption, the result header) and
// the panel's switches (pin, sidebar, split). The controller changes
// it as the user acts and the engine answers; views and tests read it and
// follow its signals.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "engine_client/records.h"
#include "launcher/launcher_mode.h"
#include "launcher/launcher_row.h"
#include "results/result_sort.h"
#include "results/results_selection.h"

namespace tarnix::panel {

class PanelSession : public QObject {
    Q_OBJECT
  public:
    enum class Lifecycle {
        hidden,         // not on screen (before the first show, after a dismissal)
        shown,          // on screen
        hiddenForLock,  // hidden while the screen is locked; shown again at unlock
        tornDown,       // the program quits: never shown again
    };

    using QObject::QObject;

    Lifecycle lifecycle() const { return lifecycle_; }
    // A torn-down session stays torn down.
    void setLifecycle(Lifecycle lifecycle);

    const QString& query() const { return query_; }
    void setQuery(const QString& text);
    const launcher::LauncherMode& mode() const { return mode_; }
    void setMode(launcher::LauncherMode mode);
    // The text the next show starts with (a dismissal that kept the query).
    const std::optional<QString>& queryToRestore() const { return queryToRestore_; }
    void setQueryToRestore(std::optional<QString> text) { queryToRestore_ = std::move(text); }

    // The hits the list shows and the engine's query they answer.
    const std::vector<engine_client::Hit>& hits() const { return hits_; }
    const std::string& shownQuery() const { return shownQuery_; }
    void setHits(std::vector<engine_client::Hit> hits, std::string answering);

    // The order of the file hits in the list; the stored hits keep the
    // engine's order.
    ResultSort sort() const { return sort_; }
    void setSort(ResultSort sort);
    // `hits` in the list's order.
    std::vector<engine_client::Hit> sortedHits() const;

    // What the list has selected: the selected file hits, and the launcher
    // row (a suggestion or the notice) that is the current row, if any.
    const ResultsSelection& selection() const { return selection_; }
    const std::optional<launcher::LauncherRow>& selectedLauncherRow() const {
        return selectedLauncherRow_;
    }
    void setSelection(ResultsSelection selection, std::optional<launcher::LauncherRow> launcherRow);

    // The list's chrome: the notice row that explains a query the index
    // cannot answer, or the caption of a query that found nothing.
    const std::optional<launcher::LauncherRow>& notice() const { return notice_; }
    const std::optional<std::string>& emptyCaption() const { return emptyCaption_; }
    void setListChrome(std::optional<launcher::LauncherRow> notice,
                       std::optional<std::string> emptyCaption);

    // The header above the file hits: its title and whether the list can be
    // sorted there; none while it is hidden (a launcher mode, no file hit).
    struct ResultHeader {
        QString title;
        bool sortable = false;
        bool operator==(const ResultHeader&) const = default;
    };
    const std::optional<ResultHeader>& resultHeader() const { return resultHeader_; }
    void setResultHeader(std::optional<ResultHeader> header);

    // The panel's switches: the pin (an action leaves the panel open), the
    // history sidebar (switched on; shown: on, in the search view and the
    // panel wide enough for it) and the results column's share of the split.
    struct Chrome {
        bool pinned = false;
        bool sidebarOn = false;
        bool sidebarShown = false;
        double splitFraction = 0.42;
        bool operator==(const Chrome&) const = default;
    };
    const Chrome& chrome() const { return chrome_; }
    void setChrome(Chrome chrome);

  Q_SIGNALS:
    void lifecycleChanged(tarnix::panel::PanelSession::Lifecycle lifecycle);
    void queryChanged(const QString& text);
    void modeChanged();
    void hitsChanged();
    void sortChanged(tarnix::panel::ResultSort sort);
    void selectionChanged();
    void listChromeChanged();
    void resultHeaderChanged();
    void chromeChanged();

  private:
    Lifecycle lifecycle_ = Lifecycle::hidden;
    QString query_;
    launcher::LauncherMode mode_;
    std::optional<QString> queryToRestore_;
    std::vector<engine_client::Hit> hits_;
    std::string shownQuery_;
    ResultSort sort_ = ResultSort::relevance;
    ResultsSelection selection_;
    std::optional<launcher::LauncherRow> selectedLauncherRow_;
    std::optional<launcher::LauncherRow> notice_;
    std::optional<std::string> emptyCaption_;
    std::optional<ResultHeader> resultHeader_;
    Chrome chrome_;
};

}  // namespace tarnix::panel
