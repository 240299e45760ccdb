// AssistAmountTable: the worksheet's rows in a keyboard-driven table. Space
// ticks, "-" subtracts, "+" or "=" adds, Return opens the value for typing,
// Delete removes a typed row or puts a corrected one back; clicks on a
// row's tick box and plus/minus button do the same. Every change is spoken
// through the pane's actions.
//
// The table reloads only when the worksheet's version moved on and never
// while a value is being typed. It also carries out two requests from
// outside: the worksheet's edit request (open a row for typing, the
// handshake of "add an amount") and the registry's request to take the
// focus when the pane was just opened (honoured for 2 seconds, and only
// while the focus is still where it was). Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>

#include <optional>
#include <vector>

#include "assist/calculation/calculation_worksheet.h"
#include "assist/calculation/pane/amount_cell.h"
#include "assist/calculation/pane/calculation_actions.h"
#include "assist/ui/focus_targets.h"

namespace tarnix::assist {

class AssistAmountDelegate;

// The rows as the table shows them: one cell content per worksheet row.
class AssistAmountRowsModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    // Takes the worksheet's rows; rows that did not change keep their cell,
    // and the same rows in the same order are updated in place.
    void load(const std::vector<AssistCalculationEntry>& entries, const QLocale& locale);
    const std::vector<AssistCalculationEntry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    std::vector<AssistCalculationEntry> entries_;
    std::vector<AmountCellContent> cells_;
};

class AssistAmountTable final : public QTableView {
    Q_OBJECT
  public:
    AssistAmountTable(AssistCalculationWorksheet& worksheet, AssistFocusTargets& focus,
                      AssistCalculationActions& actions, QWidget* parent = nullptr);

    // Hands the table to the registry, reloads when the version moved on
    // and schedules a pending request (the pane calls it on every change).
    void refresh();
    void reloadIfNeeded();
    void handlePendingRequests();

    void toggle(int row);
    void setOperation(int row, AssistCalculationEntry::Operation operation);
    void beginEditing(int row);
    void endEditing(bool commit);
    void deleteRow(int row);

    const std::optional<QString>& editingID() const { return editingID_; }
    QLineEdit* editingField() const { return editingField_; }
    AssistAmountRowsModel* rows() const { return rows_; }
    // How often the rows were loaded, for the "only on a new version" rule.
    int loads() const { return loads_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reportSelection();
    void selectRowAlone(int row);
    void announceTotal(const QString& id);
    QString editableText(const AssistCalculationEntry& entry) const;
    void scheduleRequests();
    int selectedRow() const;

    QPointer<AssistCalculationWorksheet> worksheet_;
    QPointer<AssistFocusTargets> focus_;
    AssistCalculationActions& actions_;
    AssistAmountRowsModel* rows_;
    AssistAmountDelegate* delegate_;
    int shownVersion_ = -1;
    std::optional<QString> editingID_;
    QPointer<QLineEdit> editingField_;
    bool isReloading_ = false;
    int loads_ = 0;
};

}  // namespace tarnix::assist
