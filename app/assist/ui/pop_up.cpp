/*
 * Turns the description of a menu into a live combo box and keeps the two in step. sourceItems()
 * and withTaken() only compute items and touch no widget; apply() compares the items with the last
 * ones, refills the model if they differ, then selects by tag and composes the tool tip. Tags are
 * stored in the rows, and both selection and the report of a choice go by them, because separators
 * take up rows and shift positions. Keys go to the focus registry that apply() stored, and the
 * menu's colours are copied from the button when it opens and when the palette changes.
 */
#include "assist/ui/pop_up.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLocale>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <map>

#include "style/plain_tool_tip.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

namespace {

// Separator rows hold nothing under this role, so an invalid value here means that the row is no
// choice.
constexpr int kTagRole = Qt::UserRole + 1;

// Canonically equivalent texts count as equal.
QString canonical(const QString& text) {
    // Turns "e" followed by U+0301 into the single "é". Used for comparing only; the titles shown
    // keep their own spelling.
    return text.normalized(QString::NormalizationForm_C);
}

bool isDocument(const AssistSource& source) {
    return source.kind.kind() == AssistSourceKind::Case::document;
}

QString place(const AssistSource& source) {
    if (!isDocument(source)) return source.kind.label();
    // Without StripTrailingSlash the path would still end in a slash and fileName() would be
    // empty. Only the last folder counts: /a/y/Memo and /b/y/Memo both give "in y", and
    // sourceItems() then moves on to the lengths.
    const QString folder =
        source.kind.url().adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).fileName();
    return QStringLiteral("in ") + folder;
}

QString characterCountText(const AssistSource& source) {
    if (source.characterCount == 1) return QStringLiteral("1 character");
    return QLocale().toString(qlonglong(source.characterCount)) + QStringLiteral(" characters");
}

QString fullPath(const AssistSource& source) {
    return source.kind.url().toLocalFile();
}

}  // namespace

// A first pass groups positions by title; the second writes one item per source in the given
// order, so a tag leads straight back to its source.
std::vector<AssistPopUp::Item> AssistPopUp::sourceItems(std::span<const AssistSource> sources) {
    std::map<QString, std::vector<std::size_t>> byTitle;
    for (std::size_t i = 0; i < sources.size(); ++i)
        byTitle[canonical(sources[i].title)].push_back(i);

    std::vector<Item> items;
    items.reserve(sources.size());
    for (std::size_t p = 0; p < sources.size(); ++p) {
        const AssistSource& source = sources[p];
        Item item{source.title, int(p), true, false, std::nullopt};
        const std::vector<std::size_t>& same = byTitle[canonical(source.title)];
        if (same.size() < 2) {
            if (isDocument(source)) item.toolTip = fullPath(source);
            items.push_back(std::move(item));
            continue;
        }
        // The first describer whose value no other source of the title shares.
        const auto setsApart = [&](auto describe) -> std::optional<QString> {
            // Decided for one source at a time, so sources of one title may get different kinds of
            // detail. With two equal pasted "Memo" and a document in folder y, the document gets
            // "in y", while the pasted ones match in place and length and end up as "1 of 3" and
            // "2 of 3".
            const QString mine = canonical(describe(source));
            for (std::size_t other : same)
                if (other != p && canonical(describe(sources[other])) == mine) return std::nullopt;
            return describe(source);
        };
        std::optional<QString> detail = setsApart(place);
        if (!detail) detail = setsApart(characterCountText);
        if (!detail) {
            // The position counts all sources of the title, including those already set apart by
            // another detail.
            std::size_t k = 1;
            for (std::size_t j = 0; j < same.size(); ++j)
                if (sources[same[j]].id == source.id) {
                    k = j + 1;
                    break;
                }
            detail = QString::number(k) + QStringLiteral(" of ") + QString::number(same.size()) +
                     QStringLiteral(" with this title");
        }
        item.title = source.title + QStringLiteral(" (") + *detail + QStringLiteral(")");
        item.toolTip = item.title + QLatin1Char('\n') +
                       (isDocument(source) ? fullPath(source) : source.kind.label()) +
                       QStringLiteral(", ") + characterCountText(source);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<AssistPopUp::Item> AssistPopUp::withTaken(std::vector<Item> items,
                                                      std::optional<int> tag, const QString& why) {
    // Without a tag the items come back unchanged. Separators are skipped because their tag is 0
    // by default, which is also the tag of the first source.
    for (Item& item : items)
        if (tag && item.tag == *tag && !item.isSeparator) {
            item.enabled = false;
            item.toolTip = why;
        }
    return items;
}

AssistPopUpButton::AssistPopUpButton(QWidget* parent)
    : QComboBox(parent), model_(new QStandardItemModel(this)) {
    setModel(model_);
    setEditable(false);
    setFocusPolicy(Qt::StrongFocus);
    QFont small = preview::TarnixTypography::font(11, QFont::Normal);
    setFont(small);
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    // The button may shrink to about four characters instead of the width of its longest item;
    // paintEvent() shortens the title to match.
    setMinimumContentsLength(4);
    // Only the user's choice is reported; applying a value is not a choice.
    connect(this, &QComboBox::activated, this, [this](int index) {
        // The callback is looked up at the moment of the choice, so apply() can replace it without
        // connecting again.
        if (!onSelect_) return;
        const QVariant tag = itemData(index, kTagRole);
        if (tag.isValid()) onSelect_(tag.toInt());
    });
}

void AssistPopUpButton::apply(const AssistPopUp& value) {
    onSelect_ = value.onSelect;
    focus = value.focus;
    if (value.registerButton) value.registerButton(this);
    setAccessibleName(value.accessibilityLabel);
    setToolTip(value.help);
    if (value.items != items_) {
        items_ = value.items;
        ++menuBuilds_;
        // Silences the button's signals but not the model's, which the combo box needs to notice
        // the rows. Clearing and refilling move the current index, and listeners should not see
        // that.
        const QSignalBlocker quiet(this);
        model_->clear();
        for (const AssistPopUp::Item& item : items_) {
            if (item.isSeparator) {
                insertSeparator(count());
                continue;
            }
            auto* row = new QStandardItem(item.title);
            row->setData(item.tag, kTagRole);
            row->setEnabled(item.enabled);
            row->setSelectable(item.enabled);
            if (item.toolTip) row->setToolTip(panel::plainToolTip(*item.toolTip));
            model_->appendRow(row);
        }
    }
    if (value.selectedTag) {
        // The validity test matters: an invalid value converts to 0 and would pass for tag 0.
        const bool showing = currentIndex() >= 0 && currentData(kTagRole).isValid() &&
                             currentData(kTagRole).toInt() == *value.selectedTag;
        if (!showing) {
            const QSignalBlocker quiet(this);
            // An unknown tag gives index -1, so the button shows nothing and its tool tip stays
            // the plain help set above.
            setCurrentIndex(findData(*value.selectedTag, kTagRole));
        }
    }
    if (currentIndex() >= 0 && !currentText().isEmpty()) {
        // The item's own tip wins over its title, and the help follows on a new line.
        QString itemTip = currentText();
        const QVariant tag = currentData(kTagRole);
        for (const AssistPopUp::Item& item : items_)
            if (tag.isValid() && item.tag == tag.toInt() && !item.isSeparator && item.toolTip)
                itemTip = *item.toolTip;
        setToolTip(panel::plainToolTip(itemTip + QLatin1Char('\n') + value.help));
    }
}

bool AssistPopUpButton::event(QEvent* event) {
    // Tab, Shift+Tab and Escape go to the assistant's hooks, not Qt's focus
    // chain; with Ctrl, Alt or Meta held they keep the standard handling.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const AssistTextCommand command = assistTextCommand(*key);
        if (command != AssistTextCommand::other) {
            // Accepting the ShortcutOverride keeps a shortcut from taking the key, which then
            // arrives as a KeyPress. The command runs for that one only; otherwise a single press
            // could act twice.
            event->accept();
            if (event->type() == QEvent::KeyPress) handleAssistTextCommand(command, focus.data());
            return true;
        }
    }
    return QComboBox::event(event);
}

void AssistPopUpButton::showPopup() {
    // view() makes the menu if there is none yet, so its colours are in place before it is first
    // drawn.
    dressMenu();
    QComboBox::showPopup();
}

void AssistPopUpButton::changeEvent(QEvent* event) {
    QComboBox::changeEvent(event);
    // Covers a change of appearance while the menu is open, when showPopup() is not called again.
    if (event->type() == QEvent::PaletteChange) dressMenu();
}

// Qt draws a combo box's menu in the application's menu colours, which stay
// light while the panel is dark: the menu and its rows take the button's own
// instead. The rows resolve their colours against the application's menu
// colours, so each colour is set explicitly (an inherited one would lose).
void AssistPopUpButton::dressMenu() {
    const QPalette shown = palette();
    QPalette colours;
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (role != QPalette::NoRole)
                colours.setBrush(
                    QPalette::ColorGroup(group), QPalette::ColorRole(role),
                    shown.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    QAbstractItemView* rows = view();
    // The menu is normally a window of its own. If the rows sat in the button's window, that whole
    // window would be recoloured, hence the test.
    for (QWidget* part : {rows->window(), static_cast<QWidget*>(rows)})
        if (part != window()) part->setPalette(colours);
}

QString AssistPopUpButton::shownTitle(int width) const {
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, width);
}

void AssistPopUpButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The option arrives with the full title; it is replaced by one that fits the field, which is
    // known only after the style has placed it.
    option.currentText = shownTitle(field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace tarnix::assist

#include "moc_pop_up.cpp"
