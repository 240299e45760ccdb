// The result list of the search panel: one column of rows (a notice,
// launcher suggestions under a header, file hits under "Files", or the rows
// of a launcher mode alone) with the selection kept by identity across
// refreshes, never on a header, and subject to the controller's veto.
//
// Main thread only. The controller sets the callbacks once; they are called
// synchronously from inside the operations and may call back into the list.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QListView>
#include <QWidget>

#include "results/result_rows.h"
#include "results/results_model.h"
#include "results/results_selection.h"

namespace tarnix::panel {

class IconCache;
class ResultDelegate;
class ResultsSelectionModel;

class ResultsTable final : public QWidget {
    Q_OBJECT
  public:
    // What `apply` changes; an absent member keeps the stored value.
    struct Update {
        std::optional<std::vector<Hit>> hits =
            std::nullopt;  // in the list's order (the controller sorts)
        std::optional<std::vector<LauncherRow>> suggestions = std::nullopt;
        std::optional<std::string> header = std::nullopt;
        // Absent keeps launcher mode as it is; an empty optional inside
        // leaves it; rows enter or refresh it.
        std::optional<std::optional<std::vector<LauncherRow>>> launcherRows = std::nullopt;
        bool preferTop = false;  // drop the old selection, select the first selectable row
    };

    explicit ResultsTable(IconCache& icons, QWidget* parent = nullptr);
    ~ResultsTable() override;

    void apply(Update update);
    void setListChrome(std::optional<LauncherRow> notice, std::optional<std::string> emptyCaption);
    ResultsSelection selection() const;
    std::optional<LauncherRow> selectedLauncherRow() const;
    void moveSelection(int by, bool extending);
    void select(int row);
    void setSnippets(std::vector<engine_client::ContentSnippet> snippets, const std::string& path);

    const std::vector<Hit>& hits() const { return model_.content().hits; }
    const std::vector<Row>& rows() const { return model_.rows(); }
    std::vector<int> selectedRows() const;
    // The most recently selected row, or -1.
    int selectedRow() const;
    QListView* tableView() const { return view_; }
    ResultsModel& model() { return model_; }

    std::function<bool()> selectionWillChange;  // false vetoes a change of the selection

  Q_SIGNALS:
    // A row was double-clicked.
    void openRequested();
    // Every change of the selection.
    void selectionDidChange(const tarnix::panel::ResultsSelection& selection);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class ResultsSelectionModel;
    bool mayChange() { return !selectionWillChange || selectionWillChange(); }
    void setSelection(const std::vector<int>& rows, int current);
    void publishSelection();
    // The click filter: what a proposed selection from the view becomes.
    std::vector<int> filterProposed(const std::vector<int>& proposed);
    void iconArrived(const std::string& path);

    ResultsModel model_;
    QListView* view_ = nullptr;
    ResultsSelectionModel* selectionModel_ = nullptr;
    ResultDelegate* delegate_ = nullptr;
    std::optional<LauncherRow> notice_;
    std::optional<std::string> emptyCaption_;
    int selectedRow_ = -1;
    bool listHidden_ = false;  // shown, then hidden: no row is current
};

}  // namespace tarnix::panel
