/*
 * Turns one calculation entry into the texts, opacity and rectangles of a table row, and paints
 * that row. amountCellContent builds a plain value from the entry, the rows model hands it out
 * under amountContentRole, and the delegate reads it back for painting and tool tips, so the
 * delegate works without the entry itself. amountCellGeometry is the shared source of the layout:
 * painting, tool tips, the table's mouse handling and its value field ask it, which keeps what is
 * drawn and what responds to the pointer in step.
 */
#include "assist/calculation/pane/amount_cell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QToolTip>

#include "assist/calculation/amount_extractor.h"
#include "assist/calculation/assist_calculator.h"
#include "preview/ui/tarnix_typography.h"
#include "style/glass.h"

namespace tarnix::assist {

namespace {

using Category = AssistAmount::Category;
using Operation = AssistCalculationEntry::Operation;
using panel::Glass;
using preview::TarnixTypography;

// Lengths in pixels. From the left edge the text starts at 10 + 16 + 6 + 22 + 6 = 60; at the right
// edge the value takes 130 and a margin of 12. The label and the detail share what is left between
// them.
constexpr int kLeading = 10;
constexpr int kTrailing = 12;
constexpr int kSpacing = 6;
constexpr int kCheckbox = 16;
constexpr QSize kOperation{22, 20};
constexpr int kValueWidth = 130;

// A plain charge has no word, so the detail line names a category only where it sets the amount
// apart. The return after the switch covers a value outside the enumerators.
std::optional<QString> categoryWord(Category category) {
    switch (category) {
        case Category::charge:
            return std::nullopt;
        case Category::tax:
            return QStringLiteral("tax");
        case Category::discount:
            return QStringLiteral("discount or credit");
        case Category::payment:
            return QStringLiteral("payment");
        case Category::previousBalance:
            return QStringLiteral("previous balance");
        case Category::subtotal:
            return QStringLiteral("subtotal");
        case Category::total:
            return QStringLiteral("total");
        case Category::balance:
            return QStringLiteral("balance");
        case Category::unitPrice:
            return QStringLiteral("unit price");
    }
    return std::nullopt;
}

// An entry that is not counted reads the same whether it would add or subtract. The table's
// announceTotal builds the same phrases itself, so a change of wording belongs in both places.
QString stateText(const AssistCalculationEntry& entry) {
    if (!entry.included) return QStringLiteral("not counted");
    return entry.operation == Operation::add ? QStringLiteral("ticked, added")
                                             : QStringLiteral("ticked, subtracted");
}

}  // namespace

int amountDisplayDigits(const AssistCalculationEntry& entry) {
    // The currency sets the floor and 4 is the ceiling: EUR with 0 stored digits gives max(2, 0) =
    // 2, with 3 it gives 3, with 7 it gives min(4, 7) = 4. JPY with 0 stays at 0, and an entry
    // without a currency starts from 2.
    const int base =
        entry.currency && AmountExtractor::wholeUnitCurrencies().contains(*entry.currency) ? 0 : 2;
    return int(std::min<qint64>(4, std::max<qint64>(base, entry.fractionDigits)));
}

AmountCellContent amountCellContent(const AssistCalculationEntry& entry, int digits,
                                    const QLocale& locale) {
    const std::optional<AssistAmount>& amount = entry.amount;
    const QString dot = QStringLiteral(" · ");
    AmountCellContent c;
    c.ticked = entry.included;
    c.checkboxLabel = QStringLiteral("Count ") + entry.label;
    const bool adds = entry.operation == Operation::add;
    c.operationTitle = adds ? QStringLiteral("+") : QStringLiteral("\u2212");
    c.operationLabel = adds ? QStringLiteral("Added; press to subtract")
                            : QStringLiteral("Subtracted; press to add");
    c.label = entry.label;

    // An entry without an amount was typed by the user. It skips the category, correction and
    // warning parts below, which describe a reading of the document.
    const QString place = amount ? amount->location() : QStringLiteral("entered by you");
    QStringList detail{entry.id + dot + place};
    if (amount) {
        if (const std::optional<QString> word = categoryWord(amount->category)) detail << *word;
        // At most one of these three notes appears, in this order of precedence. A reading of
        // "12.00" corrected to 13.00 says it was corrected even if it was also ambiguous, and a
        // confirmed one no longer asks for a check.
        if (entry.isCorrected())
            detail << QStringLiteral("corrected from \u201C") + amount->raw +
                          QStringLiteral("\u201D");
        else if (entry.confirmed)
            detail << QStringLiteral("checked by you");
        else if (amount->ambiguity)
            detail << QStringLiteral("\u26A0 check the value");
        // This note can stand beside a confirmation or a warning, but a correction drops it.
        if (amount->currencyInferred && !entry.isCorrected())
            detail << QStringLiteral("currency from the document");
    }
    c.detail = detail.join(dot);

    c.value = AssistCalculator::money(entry.value, entry.currency, digits, locale);
    // An open doubt about the reading takes the place of the written text in the tool tip, since
    // it explains the warning in the detail line.
    if (const std::optional<QString> ambiguity = entry.unresolvedAmbiguity())
        c.valueToolTip = *ambiguity;
    else
        c.valueToolTip = amount ? QStringLiteral("As written: ") + amount->raw
                                : QStringLiteral("Entered by you");
    c.opacity = entry.included ? 1.0 : 0.75;

    // Needs c.value, so it comes after the value is formatted. The order is id, label, value,
    // place, state, with any doubt or correction added at the end.
    QString spoken = QStringList{entry.id, entry.label, c.value, place, stateText(entry)}.join(
        QStringLiteral(", "));
    if (entry.unresolvedAmbiguity()) spoken += QStringLiteral(", value may be misread");
    if (entry.isCorrected()) spoken += QStringLiteral(", corrected by you");
    c.accessibleLabel = spoken;
    return c;
}

// For a row of 400 by 34 at the origin, midY is 16, the tick box starts at (10, 8), the button at
// (32, 6) and the text at x = 60.
AmountCellGeometry amountCellGeometry(const QRect& row) {
    AmountCellGeometry g;
    const int midY = row.center().y();
    int x = row.left() + kLeading;
    g.checkbox = QRect(x, midY - kCheckbox / 2, kCheckbox, kCheckbox);
    x += kCheckbox + kSpacing;
    g.operation = QRect(QPoint(x, midY - kOperation.height() / 2), kOperation);
    x += kOperation.width() + kSpacing;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 below: with right = 387
    // the value starts at 387 - 130 + 1 = 258 and covers exactly 130 pixels.
    const int right = row.right() - kTrailing;
    g.value = QRect(right - kValueWidth + 1, row.top() + 4, kValueWidth, row.height() - 8);
    // In a narrow row the value would push the end of the text before its start. At a width of 200
    // the value starts at 58, so the maximum picks 60 over 52 and the label runs from 60 to 59,
    // which QRect counts as width 0, not less.
    const int textRight = std::max(x, g.value.left() - kSpacing);
    g.label = QRect(QPoint(x, row.top() + 2), QPoint(textRight - 1, midY));
    g.detail = QRect(QPoint(x, midY), QPoint(textRight - 1, row.bottom() - 2));
    return g;
}

namespace {

// Used both to measure and to draw the value: measured in another font, a shortened value could
// still overrun its rectangle.
QFont valueFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(TarnixTypography::pointSize(12));
    return font;
}

}  // namespace

QString amountShownValue(const QString& value, int width) {
    return QFontMetrics(valueFont()).elidedText(value, Qt::ElideMiddle, width);
}

void AssistAmountDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto content = index.data(amountContentRole).value<AmountCellContent>();
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The selection: an inset rounded fill, outlined in the accent while the
    // table has the keyboard focus. Drawn at full opacity.
    if (option.state & QStyle::State_Selected) {
        const QRectF fill = QRectF(row).adjusted(4, 0.5, -4, -0.5);
        QPainterPath path;
        path.addRoundedRect(fill, 8, 8);
        painter->fillPath(path, Glass::selectionFill.color());
        // State_HasFocus belongs to the current cell, so the widget's own focus is asked too. The
        // widget may be null.
        if (option.state & QStyle::State_HasFocus || (option.widget && option.widget->hasFocus())) {
            QColor accent = Glass::accent.color();
            accent.setAlphaF(0.55);
            painter->setPen(QPen(accent, 1));
            // A one-pixel pen straddles its path, so the outline moves in by half a pixel and its
            // radius shrinks from 8 to 7.5 to stay within the fill.
            painter->drawRoundedRect(fill.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
        }
    }

    // Set after the selection is drawn, so that only the row's content fades when the entry is not
    // counted.
    painter->setOpacity(content.opacity);
    const AmountCellGeometry g = amountCellGeometry(row);

    QStyleOptionButton box;
    box.rect = g.checkbox;
    box.state = QStyle::State_Enabled | (content.ticked ? QStyle::State_On : QStyle::State_Off);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    QPainterPath button;
    button.addRoundedRect(QRectF(g.operation).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->fillPath(button, pressedOperationRow == index.row() ? Glass::selectionFill.color()
                                                                 : Glass::controlFill.color());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(TarnixTypography::pointSize(12));
    mono.setWeight(QFont::DemiBold);
    painter->setFont(mono);
    painter->setPen(Glass::secondaryLabelColor());
    painter->drawText(g.operation, Qt::AlignCenter, content.operationTitle);

    const QFont labelFont = TarnixTypography::font(12.5, QFont::Medium);
    painter->setFont(labelFont);
    painter->setPen(Glass::labelColor());
    painter->drawText(
        g.label, Qt::AlignLeft | Qt::AlignBottom,
        QFontMetrics(labelFont).elidedText(content.label, Qt::ElideRight, g.label.width()));
    const QFont detailFont = TarnixTypography::font(10.5, QFont::Normal);
    painter->setFont(detailFont);
    painter->setPen(Glass::secondaryLabelColor());
    // The detail gives way in its middle, unlike the label, which keeps the id at its start and
    // the note at its end readable.
    painter->drawText(
        g.detail, Qt::AlignLeft | Qt::AlignTop,
        QFontMetrics(detailFont).elidedText(content.detail, Qt::ElideMiddle, g.detail.width()));

    painter->setFont(valueFont());
    painter->setPen(Glass::labelColor());
    painter->drawText(g.value, Qt::AlignRight | Qt::AlignVCenter,
                      amountShownValue(content.value, g.value.width()));
    painter->restore();
}

QSize AssistAmountDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), 34};
}

// The value's tool tip shows over the value only.
bool AssistAmountDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto content = index.data(amountContentRole).value<AmountCellContent>();
    const AmountCellGeometry g = amountCellGeometry(option.rect);
    // The event's position and option.rect are both in viewport coordinates, so they compare
    // directly.
    if (g.value.contains(event->pos()))
        QToolTip::showText(event->globalPos(), content.valueToolTip, view);
    else if (g.checkbox.contains(event->pos()))
        QToolTip::showText(event->globalPos(), content.checkboxLabel, view);
    else if (g.operation.contains(event->pos()))
        QToolTip::showText(event->globalPos(), content.operationLabel, view);
    else
        QToolTip::hideText();
    // Handled even where no part was hit: the base class would show the model's ToolTipRole, which
    // is the value's tool tip, anywhere in the row.
    return true;
}

}  // namespace tarnix::assist

#include "moc_amount_cell.cpp"
