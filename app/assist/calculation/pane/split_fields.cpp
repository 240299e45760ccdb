/*
 * Turns typing, stepping and keys in the two split fields into worksheet settings, and shows the
 * worksheet's values back. While the user types, only text that already makes sense is written;
 * the rest waits for a commit on Return, Tab or loss of focus. The worksheet's change signals lead
 * to refresh(), which leaves the text of a focused field alone so that it doesn't change under the
 * cursor. Both fields take Tab and Escape themselves and move the focus through the shared focus
 * targets, where the people field registers itself for the share field to find.
 */
#include "assist/calculation/pane/split_fields.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>

#include "assist/calculation/assist_calculator.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::assist {

namespace {

// The system face: its digits are of one width (Qt here cannot ask a font
// for tabular figures).
QFont digitsFont() {
    return preview::TarnixTypography::systemFont(12, QFont::Normal);
}

// Narrower than QString::trimmed(), which would also drop line breaks and other white space. Text
// made only of blanks gives an empty string.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// Shift is left out on purpose, since Shift+Tab must still count as a plain key; so is the keypad
// flag, which keypad Enter carries.
bool unmodified(const QKeyEvent& key) {
    return !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

}  // namespace

std::optional<int> parsePeople(const QString& text) {
    QString t = trimSpacesAndTabs(text);
    if (t.isEmpty()) return std::nullopt;
    // Skips one sign, so "+3" gives 3. "-3" passes the digit check and is turned down by the range
    // check, and a sign alone is refused on the next line.
    qsizetype digits = t.front() == u'+' || t.front() == u'-' ? 1 : 0;
    if (digits == t.size()) return std::nullopt;
    // Only ASCII digits may follow the sign, so "1 2", "2.0" and "3x" give none.
    for (qsizetype i = digits; i < t.size(); ++i)
        if (t[i] < u'0' || t[i] > u'9') return std::nullopt;
    bool ok = false;
    // A digit string too long for 64 bits clears ok and gives none, and the range is checked
    // before the value is narrowed to int. "007" gives 7, "0" and "100" give none.
    const qlonglong value = t.toLongLong(&ok);
    if (!ok || value < 1 || value > AssistCalculationWorksheet::kMaxPeople) return std::nullopt;
    return int(value);
}

// ---- people

AssistSplitField::AssistSplitField(AssistCalculationWorksheet& worksheet, AssistFocusTargets& focus,
                                   std::function<void()> beep, QWidget* parent)
    : QWidget(parent),
      worksheet_(&worksheet),
      focus_(&focus),
      beep_(std::move(beep)),
      field_(new QLineEdit(QStringLiteral("1"), this)),
      stepper_(new QSpinBox(this)) {
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setFont(digitsFont());
    field_->setAccessibleName(QStringLiteral("Split between how many people"));
    field_->installEventFilter(this);
    // Only the stepper's buttons show: its own text is hidden and it never
    // takes the focus.
    stepper_->setRange(1, AssistCalculationWorksheet::kMaxPeople);
    stepper_->setSingleStep(1);
    stepper_->setWrapping(false);
    stepper_->setFocusPolicy(Qt::NoFocus);
    stepper_->setAccessibleName(QStringLiteral("People to split between"));
    stepper_->setFixedWidth(18);
    stepper_->setFrame(false);
    if (QLineEdit* text = stepper_->findChild<QLineEdit*>()) text->hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(field_, 1);
    row->addWidget(stepper_);

    // textEdited comes from the user's edits and not from setText(), so showing a count never
    // writes it back. Text that doesn't parse, such as an emptied field, leaves the worksheet at
    // its last count without a complaint until commit().
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<int> people = parsePeople(text); people && worksheet_) {
            worksheet_->setPeople(*people);
            worksheet_->clearSplitMessage();
        }
    });
    connect(stepper_, &QSpinBox::valueChanged, this, [this](int value) {
        // Ignores the change refresh() makes itself; only a press on the stepper's buttons should
        // write to the worksheet.
        if (settingStepper_ || !worksheet_) return;
        worksheet_->setPeople(value);
        worksheet_->clearSplitMessage();
        showPeople();
    });
    connect(&worksheet, &AssistCalculationWorksheet::peopleChanged, this,
            &AssistSplitField::refresh);
    // The field starts at a fixed "1", so this first call brings in the worksheet's real count and
    // registers the field as a focus target.
    refresh();
}

void AssistSplitField::showPeople() {
    if (worksheet_) field_->setText(QString::number(worksheet_->people()));
}

void AssistSplitField::refresh() {
    if (!worksheet_) return;
    if (focus_) focus_->splitField = field_;
    const int people = worksheet_->people();
    if (!field_->hasFocus()) {
        bool ok = false;
        const int shown = field_->text().toInt(&ok);
        // Text that already means the same number is left as it is: "02" stays while the count is
        // 2.
        if (field_->text().isEmpty() || !ok || shown != people) showPeople();
    }
    // Without the flag, typing "05" would set the count to 5, move the stepper, and so rewrite the
    // field as "5" in the middle of typing.
    settingStepper_ = true;
    stepper_->setValue(people);
    settingStepper_ = false;
}

// Settles whatever the field holds. A valid count is stored and clears the split message; anything
// else beeps and sets the message, but only while the worksheet is shown. Either way the field
// ends up with the worksheet's count, so a second commit, as when Tab commits and the focus then
// leaves, finds valid text and doesn't beep again.
void AssistSplitField::commit() {
    if (!worksheet_) return;
    if (const std::optional<int> people = parsePeople(field_->text())) {
        worksheet_->setPeople(*people);
        worksheet_->clearSplitMessage();
    } else if (worksheet_->isShown() &&
               trimSpacesAndTabs(field_->text()) != QString::number(worksheet_->people())) {
        if (beep_) beep_();
        worksheet_->setMessage(AssistCalculationWorksheet::kSplitMessage);
    }
    showPeople();
}

// Counts from the worksheet's value, not from the text, so half-typed input is dropped and
// replaced by the new count.
void AssistSplitField::step(int delta) {
    if (!worksheet_) return;
    worksheet_->setPeople(worksheet_->people() + delta);
    worksheet_->clearSplitMessage();
    showPeople();
}

bool AssistSplitField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        // Returns false afterwards so that the line edit still handles its own loss of focus.
        commit();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!unmodified(*key)) return false;
    const int k = key->key();
    const bool shifted = key->modifiers() & Qt::ShiftModifier;
    const bool ours = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Up ||
                      k == Qt::Key_Down || k == Qt::Key_Tab || k == Qt::Key_Backtab ||
                      k == Qt::Key_Escape;
    if (!ours) return false;
    // Accepting the ShortcutOverride tells Qt to deliver the key here as a KeyPress instead of
    // firing a window shortcut. The action waits for that KeyPress, so it runs once per press.
    event->accept();
    if (event->type() == QEvent::ShortcutOverride) return true;
    switch (k) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            commit();
            break;
        case Qt::Key_Up:
            step(1);
            break;
        case Qt::Key_Down:
            step(-1);
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            commit();
            // Shift+Tab normally arrives as Key_Backtab, but Tab with Shift held is also taken as
            // backwards.
            if (focus_) focus_->cycle(k == Qt::Key_Backtab || shifted);
            break;
        case Qt::Key_Escape:
            // The count is restored before the focus moves, so the commit on FocusOut has nothing
            // to object to. Escape undoes only text that didn't parse: after "3" and then "3x" the
            // field goes back to 3, not to the count before the typing.
            showPeople();
            if (worksheet_) worksheet_->clearSplitMessage();
            if (focus_) focus_->escape();
            break;
        default:
            break;
    }
    return true;
}

// ---- shares

AssistShareSpecField::AssistShareSpecField(AssistCalculationWorksheet& worksheet,
                                           AssistFocusTargets& focus, QWidget* parent)
    : QLineEdit(parent), worksheet_(&worksheet), focus_(&focus) {
    setPlaceholderText(QStringLiteral("60% 40% or 2 1"));
    setFont(digitsFont());
    setAccessibleName(QStringLiteral("Percent or weight split"));
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Unsettled text stays in the field and the worksheet keeps its last spec. commit() has no
        // such test and hands over the text as it stands.
        if (worksheet_ && AssistCalculator::shareSpecIsSettled(text))
            worksheet_->setShareSpec(text);
    });
    connect(&worksheet, &AssistCalculationWorksheet::shareSpecChanged, this,
            &AssistShareSpecField::refresh);
    refresh();
}

void AssistShareSpecField::refresh() {
    // The worksheet's signal also comes back from this field's own edits, so a focused field is
    // skipped to keep the cursor and text in place.
    if (!worksheet_ || hasFocus()) return;
    if (text() != worksheet_->shareSpec()) setText(worksheet_->shareSpec());
}

void AssistShareSpecField::commit() {
    if (worksheet_) worksheet_->setShareSpec(text());
}

void AssistShareSpecField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The base class runs first. The text is then stored before refresh() replaces it with the
    // worksheet's spec; the other way round, an unsettled edit would be lost.
    commit();
    refresh();
}

// Overrides event() and not keyPressEvent(), because QWidget uses Tab and Backtab for its own
// focus chain before keyPressEvent() would see them.
bool AssistShareSpecField::event(QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QLineEdit::event(event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    const bool ours =
        unmodified(*key) && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Tab ||
                             k == Qt::Key_Backtab || k == Qt::Key_Escape);
    if (!ours) return QLineEdit::event(event);
    event->accept();
    if (event->type() == QEvent::ShortcutOverride) return true;
    const bool backwards = k == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
    if (k == Qt::Key_Escape) {
        // Put back before the focus moves, since focusOutEvent() commits whatever text is there.
        if (worksheet_) setText(worksheet_->shareSpec());
        if (focus_) focus_->escape();
        return true;
    }
    commit();
    if (k == Qt::Key_Tab || k == Qt::Key_Backtab) {
        // Backwards goes to the people field, forwards to the result text. A target that isn't
        // registered or has been destroyed reads as null, and the focus then stays here with the
        // text already committed.
        QWidget* target = !focus_     ? nullptr
                          : backwards ? static_cast<QWidget*>(focus_->splitField.data())
                                      : focus_->calculationResult.data();
        if (target) target->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    }
    return true;
}

}  // namespace tarnix::assist

#include "moc_split_fields.cpp"
