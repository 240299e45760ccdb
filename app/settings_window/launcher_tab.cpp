/*
 * Builds the Launcher tab's form and keeps it in step with its LauncherSettings controller. The
 * constructor lays out the sections, ties checkboxes and buttons to controller methods and hides
 * the sections whose store the controller lacks. User input goes to the controller, and its
 * changed signal makes the tab draw itself again from state(), so the controller's data, not the
 * widgets, decides what is shown. The snippet prompt stands apart: a static dialog that returns
 * the typed text and stores nothing.
 */
#include "settings_window/launcher_tab.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableWidget>

#include "forms/settings_form.h"
#include "style/tarnix_typography.h"

namespace tarnix::settings_window {

using namespace forms;

namespace {

// A hint under the checkbox above it, indented to its text.
QWidget* indentedHint(const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(22, 0, 0, 2);
    layout->addWidget(makeHint(text, 11));
    return row;
}

// The column names are never shown, as the header is hidden; they only pick the widths. "enabled"
// gets 28 pixels, "keyword" and "prefix" 110, and another name keeps the default until a stretch
// setting widens it.
QTableWidget* makeTable(const QString& label, const QStringList& columns) {
    auto* table = new QTableWidget(0, static_cast<int>(columns.size()));
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(24);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Stops text editing in the cells. A checkable cell still toggles, since that depends on the
    // item's own flags.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Kept on even for a short list, so the columns do not change width as rows come and go.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for about five rows of 24 pixels; longer lists scroll.
    table->setFixedHeight(120);
    table->setAccessibleName(label);
    table->setTabKeyNavigation(false);  // Tab leaves the table
    table->setTextElideMode(Qt::ElideRight);
    // The window's colour behind the rows, so a row's checkbox shows as every
    // other checkbox of the form does, in light and dark.
    table->viewport()->setBackgroundRole(QPalette::Window);
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i] == QLatin1String("enabled"))
            table->setColumnWidth(i, 28);
        else if (columns[i] == QLatin1String("keyword") || columns[i] == QLatin1String("prefix"))
            table->setColumnWidth(i, 110);
    }
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The table's own cells, not labels in cells: screen readers reach them as
// the table's, and a long text ends in "…".
QTableWidgetItem* cell(const QString& text, bool secondary = false) {
    auto* item = new QTableWidgetItem(text);
    // Leaves out the editable and checkable flags that a new item has by default; redraw() adds
    // the checkable one back for the plugin switches.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setFont(panel::TarnixTypography::font(12, QFont::Normal));
    if (secondary) item->setForeground(QPalette().brush(QPalette::PlaceholderText));
    return item;
}

}  // namespace

// Builds the widgets once and fills them through redraw() at the end. Which sections show is
// settled here from the controller's has... methods; redraw() later revisits only the plugin
// status label. The controller is held by reference and must outlive the tab.
LauncherTab::LauncherTab(LauncherSettings& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // Points at the controller itself, so the lambdas can copy it and stay valid after the
    // constructor returns.
    LauncherSettings* c = &controller_;
    SettingsForm form(10, QMargins(22, 18, 22, 24));

    form.add(makeSectionHeading(QStringLiteral("Suggestions")));
    suggestionsBox_ =
        form.add(makeCheckbox(QStringLiteral("Show apps, Settings and commands above file results"),
                              [c](bool on) { c->setSuggestions(on); }));
    suggestionsBox_->setAccessibleName(
        QStringLiteral("Show apps, Settings and commands in results"));
    form.add(indentedHint(QStringLiteral(
        "Type \u201cdispl\u201d for Displays, \u201cvolume\u201d for Set Volume, \u201c2+2\u201d "
        "for an answer. Files are still searched underneath; nothing here replaces file "
        "search.")));

    form.add(makeSectionHeading(QStringLiteral("Overlay modes")));
    form.add(makeHint(QStringLiteral("Type a prefix in the overlay to switch modes. A prefix only "
                                     "counts as a whole word, so \u201cclipboard.png\u201d and "
                                     "\u201cwinter photos\u201d are still file searches."),
                      11));
    form.add(makeHint(QStringLiteral("clip \u2014 clipboard history        snip \u2014 snippets\n"
                                     "= or calc \u2014 calculator          win \u2014 window "
                                     "switcher\n>prefix \u2014 a plugin"),
                      11));

    form.add(makeSectionHeading(QStringLiteral("Clipboard history")));
    clipboardBox_ = form.add(makeCheckbox(QStringLiteral("Remember what I copy"),
                                          [c](bool on) { c->setClipboardHistory(on); }));
    clipboardBox_->setAccessibleName(QStringLiteral("Remember clipboard history"));
    form.add(indentedHint(QStringLiteral(
        "Entries stay on this computer in the program's folder \u2014 never uploaded. Content "
        "marked confidential by password managers is never recorded.")));
    // Starts empty; redraw() writes the count. Being a member, it can be filled even when its row
    // is hidden below.
    clipboardCountLabel_ = makeLabel({}, true, 11);
    auto* countRow = new QWidget;
    auto* countLayout = new QVBoxLayout(countRow);
    // The same left inset as indentedHint, which lines the count up with the hint above it.
    countLayout->setContentsMargins(22, 0, 0, 2);
    countLayout->addWidget(clipboardCountLabel_);
    QWidget* clearRow =
        makeRow({makeButton(QStringLiteral("Clear History"), [c] { c->clearClipboard(); })});
    form.add(countRow)->setVisible(c->hasClipboardHistory());
    form.add(clearRow)->setVisible(c->hasClipboardHistory());

    // A braced list is evaluated from left to right, so the widgets join the form in the order
    // written and snippetsTable_ is set on the way. Edit and Remove look up the selection when
    // clicked, not now, and pass -1 if no row is selected.
    const std::vector<QWidget*> snippetSection = {
        form.add(makeSectionHeading(QStringLiteral("Snippets"))),
        form.add(makeHint(QStringLiteral("Reach them with \u201csnip\u201d, or type the start of "
                                         "a keyword. {date}, {time}, {clipboard}, {isodate}, "
                                         "{uuid} and {clipboard:1} are substituted when "
                                         "inserted. Other braces are left as typed."),
                          11)),
        snippetsTable_ = form.add(makeTable(
            QStringLiteral("Snippets"), {QStringLiteral("keyword"), QStringLiteral("expansion")})),
        form.add(makeRow({makeButton(QStringLiteral("Add Snippet\u2026"), [c] { c->addSnippet(); }),
                          makeButton(QStringLiteral("Edit\u2026"),
                                     [this, c] { c->editSnippet(selectedSnippet()); }),
                          makeButton(QStringLiteral("Remove"),
                                     [this, c] { c->removeSnippet(selectedSnippet()); })})),
    };
    for (QWidget* w : snippetSection) w->setVisible(c->hasSnippets());

    // Made ahead of the list below because it needs a colour of its own; redraw() supplies the
    // text.
    pluginStatusLabel_ = makeHint({}, 11);
    {
        QPalette p = pluginStatusLabel_->palette();
        p.setColor(QPalette::WindowText, QColor(0xE0, 0x7A, 0x10));
        pluginStatusLabel_->setPalette(p);
        // Makes the label draw its text with the role that was just recoloured.
        pluginStatusLabel_->setForegroundRole(QPalette::WindowText);
    }
    const std::vector<QWidget*> pluginSection = {
        form.add(makeSectionHeading(QStringLiteral("Plugins"))),
        form.add(makeHint(QStringLiteral("Local plugins only. Tarnix never downloads or installs "
                                         "plugins, and a plugin folder does nothing until you "
                                         "enable it here."),
                          11)),
        pluginsTable_ = form.add(makeTable(
            QStringLiteral("Plugins"),
            {QStringLiteral("enabled"), QStringLiteral("name"), QStringLiteral("prefix")})),
        form.add(pluginStatusLabel_),
        form.add(makeRow(
            {makeButton(QStringLiteral("Reveal Plugins Folder"), [c] { c->revealPlugins(); }),
             makeButton(QStringLiteral("Reload"), [c] { c->reloadPlugins(); })})),
    };
    // This also turns on the status label while it is still empty; the redraw() at the end hides
    // it again if no plugin failed.
    for (QWidget* w : pluginSection) w->setVisible(c->hasPlugins());
    // The name takes the room left beside the box and the prefix.
    pluginsTable_->horizontalHeader()->setStretchLastSection(false);
    // Column 1 is the name. makeTable stretched the last column, so that had to be turned off
    // first for the prefix to keep its 110 pixels.
    pluginsTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form.finish(640));

    // The signal comes for changes in other columns too, so column 0, the switch, is picked out.
    // Row and state are copied at once because a redraw replaces the items, and the pointer could
    // be stale by the time the queued call runs. With the tab as its context, the call is dropped
    // if the tab is destroyed first.
    connect(pluginsTable_, &QTableWidget::itemChanged, this, [this, c](QTableWidgetItem* item) {
        if (item->column() != 0) return;
        const int row = item->row();
        const bool on = item->checkState() == Qt::Checked;
        // After the table is done with the item: the edit redraws the rows.
        QMetaObject::invokeMethod(
            this, [c, row, on] { c->setPluginEnabled(row, on); }, Qt::QueuedConnection);
    });
    connect(&controller_, &LauncherSettings::changed, this, &LauncherTab::redraw);
    redraw();
}

// Gives the selected row, which is also the snippet's index in state(), or -1 when nothing is
// selected. The table allows a single selected row, so the first range is enough.
int LauncherTab::selectedSnippet() const {
    const QList<QTableWidgetSelectionRange> ranges = snippetsTable_->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.front().topRow();
}

// Rewrites the whole tab from one snapshot of the controller's state. The tables take ownership of
// the new cells and delete those they replace, so no item pointer may be kept across a call.
void LauncherTab::redraw() {
    const LauncherSettings::State s = controller_.state();
    suggestionsBox_->setChecked(s.suggestions);
    clipboardBox_->setChecked(s.clipboardHistory);
    clipboardCountLabel_->setText(s.clipboardCount);

    // Read before the row count changes, since dropping rows can drop the selection with them.
    const int selected = selectedSnippet();
    snippetsTable_->setRowCount(static_cast<int>(s.snippets.size()));
    for (int row = 0; row < static_cast<int>(s.snippets.size()); ++row) {
        const auto& [keyword, expansion] = s.snippets[static_cast<std::size_t>(row)];
        snippetsTable_->setItem(row, 0, cell(keyword));
        // One line of the expansion; the whole of it in the tooltip.
        QTableWidgetItem* text = cell(QString(expansion).replace(QLatin1Char('\n'), u' '));
        text->setToolTip(expansion);
        snippetsTable_->setItem(row, 1, text);
    }
    // Selects by position, not by snippet. If three rows become two, a selection at row 0 stays at
    // row 0, whichever snippet is there now, while one at row 2 fails the check (2 < 2) and is not
    // restored.
    if (selected >= 0 && selected < snippetsTable_->rowCount()) snippetsTable_->selectRow(selected);

    {
        // A plug-in's switch is a checkable cell: Space and screen readers
        // toggle it as the table's own.
        const QSignalBlocker quiet(pluginsTable_);
        // Setting items makes the table emit itemChanged. Without the blocker, the constructor's
        // handler would take these fills for user clicks and send each plugin's state back to the
        // controller. The blocker is released at the end of this block.
        pluginsTable_->setRowCount(static_cast<int>(s.plugins.size()));
        for (int row = 0; row < static_cast<int>(s.plugins.size()); ++row) {
            const LauncherSettings::PluginRow& p = s.plugins[static_cast<std::size_t>(row)];
            QTableWidgetItem* box = cell({});
            box->setFlags(box->flags() | Qt::ItemIsUserCheckable);
            box->setCheckState(p.enabled ? Qt::Checked : Qt::Unchecked);
            // The cell has no text of its own, so a screen reader gets one that names the plugin,
            // such as "Enable Git tools".
            box->setData(Qt::AccessibleTextRole, QStringLiteral("Enable ") + p.name);
            pluginsTable_->setItem(row, 0, box);
            pluginsTable_->setItem(row, 1, cell(p.name));
            pluginsTable_->setItem(row, 2, cell(p.prefix, true));
        }
    }
    pluginStatusLabel_->setText(s.pluginFailures);
    // Hidden when there is nothing to report. The hasPlugins() test keeps a redraw from showing
    // the label inside a section that the constructor hid.
    pluginStatusLabel_->setVisible(controller_.hasPlugins() && !s.pluginFailures.isEmpty());
}

void LauncherTab::showEvent(QShowEvent* event) {
    // Lets the controller refresh before the tab is displayed; with a plugin registry linked, this
    // rescans the plugins.
    controller_.appearing();
    QWidget::showEvent(event);
}

// Blocks in exec() until the dialog closes. The text comes back exactly as typed, spaces included;
// trimming and refusing blank keywords are left to the controller.
std::optional<LauncherSettings::SnippetText> LauncherTab::promptForSnippet(
    const QString& message, const QString& confirm, const LauncherSettings::SnippetText& initial,
    QWidget* parent) {
    // Lives on the stack and owns the widgets through its layout, so they go with it on return and
    // the texts must be copied out before that.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Tarnix"));
    auto* layout = new QVBoxLayout(&dialog);
    QLabel* title = makeSectionHeading(message);
    layout->addWidget(title);
    QLabel* info = makeHint(QStringLiteral(
        "The keyword is what you type after \u201csnip\u201d. {date}, {time}, {clipboard}, "
        "{isodate}, {uuid} and {clipboard:1} are filled in on insert."));
    info->setFixedWidth(320);
    layout->addWidget(info);
    auto* keyword = new QLineEdit(initial.keyword);
    keyword->setFixedSize(320, 24);
    keyword->setPlaceholderText(QStringLiteral("keyword, e.g. addr"));
    keyword->setAccessibleName(QStringLiteral("Snippet keyword"));
    layout->addWidget(keyword);
    auto* expansion = new QPlainTextEdit(initial.expansion);
    expansion->setFixedSize(320, 60);
    expansion->setPlaceholderText(QStringLiteral("what it expands to"));
    expansion->setAccessibleName(QStringLiteral("Snippet expansion"));
    // Tab moves on to the buttons instead of typing a tab character into the expansion.
    expansion->setTabChangesFocus(true);
    layout->addWidget(expansion);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Enter in the keyword field confirms the dialog; in the expansion box it starts a new line.
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Cancel, Escape and closing the window all end here, so the caller can tell a cancelled
    // prompt from empty text.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return LauncherSettings::SnippetText{keyword->text(), expansion->toPlainText()};
}

}  // namespace tarnix::settings_window
