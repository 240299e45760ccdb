// One row of the amounts table: what it shows (tick box, plus/minus button,
// label over detail, value) as a plain value, where each part lies in the
// row, and the delegate that paints it with the selection look.
//
// Main thread only (the delegate paints).
#pragma once

#include <QLocale>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include "assist/calculation/calculation_records.h"

namespace tarnix::assist {

// What a row shows, visibly and to assistive technology.
struct AmountCellContent {
    bool ticked = false;
    QString checkboxLabel;   // "Count Rent"
    QString operationTitle;  // "+" or "−"
    QString operationLabel;  // "Added; press to subtract"
    QString label;
    QString detail;  // "A3 · Invoice, page 2 · tax"
    QString value;   // "€12.50"
    QString valueToolTip;
    qreal opacity = 1.0;
    QString accessibleLabel;

    bool operator==(const AmountCellContent&) const = default;
};

// The fraction digits a row's value is shown with: at least the currency's
// (none for whole-unit currencies, else 2), at most 4.
int amountDisplayDigits(const AssistCalculationEntry& entry);
AmountCellContent amountCellContent(const AssistCalculationEntry& entry, int digits,
                                    const QLocale& locale);

// Where the parts of a row lie in its rectangle.
struct AmountCellGeometry {
    QRect checkbox;
    QRect operation;
    QRect label;
    QRect detail;
    QRect value;
};
AmountCellGeometry amountCellGeometry(const QRect& row);
// The value as drawn in a place `width` wide: whole when it fits, else with
// its middle given way to "…", so its first digits and its currency stay
// and a long amount never passes for a shorter one.
QString amountShownValue(const QString& value, int width);

// The roles the rows model answers besides display, accessible text and
// tool tip.
enum AmountCellRole { amountContentRole = Qt::UserRole + 1 };

class AssistAmountDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The plus/minus button of this row is held down (painted pressed).
    int pressedOperationRow = -1;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace tarnix::assist

Q_DECLARE_METATYPE(tarnix::assist::AmountCellContent)
