/*
 * Builds the General tab's form once and afterwards only refills it. A user's edit calls an action
 * on the controller; when that leads to changed(), refresh() reads state() again and writes it
 * into the controls. The controls therefore show what the controller kept, not what was clicked,
 * so a declined question or a failed save puts a box back. Showing the tab refreshes it as well.
 */
#include "settings_window/general_tab.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "forms/settings_form.h"
#include "settings/index_defaults.h"
#include "settings_window/general_settings.h"
#include "settings_window/qt_text.h"

namespace tarnix::settings_window {

namespace {

// Uses the title as the accessible name too. The pin box sets its own name instead, because its
// title carries an extra "(pin)".
QCheckBox* namedCheckbox(const QString& title, std::function<void(bool)> action) {
    QCheckBox* box = forms::makeCheckbox(title, std::move(action));
    box->setAccessibleName(title);
    return box;
}

}  // namespace

using namespace forms;

// Creates the controls in the order they appear, with the state-dependent labels left empty until
// the refresh() at the end. The controller is held by reference and must outlive the tab.
GeneralTab::GeneralTab(GeneralSettings& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // The actions capture this pointer by value, so it stays usable after the constructor has
    // returned.
    GeneralSettings* c = &controller_;
    // The 12 is the gap between rows, which the clipboard buttons further down reduce by 4 to get
    // 8.
    SettingsForm form(12, QMargins(24, 20, 24, 24));

    launchAtLoginBox_ =
        form.add(makeCheckbox("Start Tarnix at login", [c](bool on) { c->setLaunchAtLogin(on); }));
    launchStatusLabel_ = form.add(makeLabel({}, true, 13));
    form.add(makeButton("Open Autostart Folder", [c] { c->openLoginItems(); }));
    form.add(makeSeparator());

    // One number has two controls, a field for typing and a stepper for the arrows. Neither
    // updates the other directly: both go through the controller and are brought into line by
    // refresh().
    maxResultsField_ = new QLineEdit;
    maxResultsField_->setFont(launchStatusLabel_->font());
    maxResultsField_->setFixedWidth(64);
    maxResultsField_->setAccessibleName("Maximum results");
    // Fires on Enter or when the field loses focus, not on each key, so typing 42 does not first
    // save 4.
    connect(maxResultsField_, &QLineEdit::editingFinished, this,
            [this, c] { c->setMaxResultsText(maxResultsField_->text()); });
    maxResultsStepper_ = new QSpinBox;
    // Uses the controller's own limits, so the stepper can hold every value that the clamping lets
    // through.
    maxResultsStepper_->setRange(GeneralSettings::kMinResults, GeneralSettings::kMaxResults);
    maxResultsStepper_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    maxResultsStepper_->setAccessibleName("Maximum results");
    // Only the arrows: the number is typed into the field beside it.
    maxResultsStepper_->setFixedWidth(18);
    // Hides the spin box's inner editor, which Qt creates as a child, leaving the arrows in the
    // narrow width set above.
    if (auto* digits = maxResultsStepper_->findChild<QLineEdit*>()) digits->setVisible(false);
    // Saves only a value that differs from the stored one: from 42, the up arrow gives 43 and is
    // saved, while a signal carrying 42 is ignored.
    connect(maxResultsStepper_, &QSpinBox::valueChanged, this, [this, c](int value) {
        if (value != c->state().maxResults) c->setMaxResults(value);
    });
    form.add(makeRow({makeFieldLabel("Maximum results:"), maxResultsField_, maxResultsStepper_}));

    foldersBox_ = form.add(
        namedCheckbox("Show folders in search results", [c](bool on) { c->setShowFolders(on); }));
    form.add(
        makeHint("Off by default. When off, folders are hidden while you type; recent items, apps, "
                 "and documents "
                 "always stay visible. Add kind:folder to a query to search folders explicitly."));
    recentsBox_ = form.add(namedCheckbox("Show recent items when the search field is empty",
                                         [c](bool on) { c->setShowRecents(on); }));
    form.add(
        makeHint("On by default. Files you opened recently appear first, then the index's "
                 "most-used files. Turn "
                 "it off if others see your screen."));
    sidebarBox_ =
        form.add(namedCheckbox("Show history sidebar", [c](bool on) { c->setHistorySidebar(on); }));
    form.add(
        makeHint("A column on the left of Tarnix lists the files, apps, settings and commands you "
                 "opened from it, "
                 "newest first. Ctrl+\\ shows and focuses it. History stays on this computer."));
    pinBox_ = form.add(makeCheckbox("Keep Tarnix open (pin)", [c](bool on) { c->setPinned(on); }));
    pinBox_->setAccessibleName("Keep Tarnix open");
    pinBox_->setAccessibleDescription(
        "When on, clicking elsewhere or opening a result does not hide Tarnix. Escape "
        "still hides it. Ctrl+Shift+P");
    form.add(
        makeHint("Clicking another app or opening a result no longer hides Tarnix. Esc and the "
                 "shortcut still "
                 "hide it. Also the pin button in the search bar, or Ctrl+Shift+P."));
    QPushButton* clear = makeButton("Clear History\u2026", [c] { c->clearHistory(); });
    clear->setAccessibleName("Clear history");
    QLabel* clearHint = makeHint(
        "Wipes the history sidebar. frecency.db, content and semantic indexes are not wiped.", 11);
    // This row is laid out by hand so that the hint, with stretch 1, takes the width left over
    // while the button keeps its own size.
    auto* clearRow = new QWidget;
    auto* clearLayout = new QHBoxLayout(clearRow);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clearLayout->setSpacing(10);
    clearLayout->addWidget(clear, 0, Qt::AlignVCenter);
    clearHint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    clearLayout->addWidget(clearHint, 1, Qt::AlignVCenter);
    form.add(clearRow);

    form.add(makeSeparator());
    form.add(makeSectionHeading("Clipboard"));
    form.add(
        makeHint("Pause capture for a while. Entries already saved stay on this computer. Clear "
                 "them in Settings "
                 "\u2192 Launcher."));
    form.add(makeButton("Pause clipboard for an hour", [c] { c->pauseClipboardForAnHour(); }));
    form.layout()->addSpacing(-4);  // the two buttons 8 apart, as one column
    form.add(makeButton("Pause until tomorrow", [c] { c->pauseClipboardUntilTomorrow(); }));
    clipboardPauseLabel_ = form.add(makeLabel({}, true, 13));

    form.add(makeSeparator());
    form.add(makeSectionHeading("On this computer"));
    form.add(
        makeHint("These stores stay on this computer. Reveal opens them in the file manager. "
                 "Delete asks first. "
                 "The name index (snapshot.trnx) is not deleted here."));
    // One row per store, built once. The actions pass the position in this list, so its order and
    // length must not change while the tab exists.
    const std::vector<PrivacyStore>& stores = controller_.privacyStores();
    for (int i = 0; i < static_cast<int>(stores.size()); ++i) {
        const QString name = q(stores[static_cast<std::size_t>(i)].name);
        QLabel* label = makeLabel(name, false);
        // A common minimum width lines up the buttons of the rows, as long as no name needs more
        // than 160.
        label->setMinimumWidth(160);
        QPushButton* reveal =
            makeButton("Reveal in File Manager", [c, i] { c->revealPrivacyStore(i); });
        // The visible button text is the same in every row, so the accessible name adds the
        // store's name to tell them apart.
        reveal->setAccessibleName("Reveal " + name + " in File Manager");
        QPushButton* remove = makeButton("Delete", [c, i] { c->deletePrivacyStore(i); });
        remove->setAccessibleName("Delete " + name);
        form.add(makeRow({label, reveal, remove}));
    }

    form.add(makeSeparator());
    hiddenFilesBox_ = form.add(makeCheckbox("Index hidden files (names starting with .)",
                                            [c](bool on) { c->setIndexHiddenFiles(on); }));
    // The label takes its path from the shared constant, so the text follows if the path changes.
    applicationsBox_ =
        form.add(makeCheckbox(q(std::string("Index ") + settings::IndexDefaults::kApplicationsPath),
                              [c](bool on) { c->setIndexApplications(on); }));
    entireDiskBox_ = form.add(makeCheckbox("Index entire disk (all mounted volumes)",
                                           [c](bool on) { c->setIndexEntireDisk(on); }));
    form.add(
        makeHint("Tarnix searches the folders you choose. New installs start with a project folder "
                 "or sample "
                 "files. Add disks and folders in the Index tab."));

    // The separator is kept in a member along with the two labels so that refresh() can hide all
    // three together.
    accessRule_ = form.add(makeSeparator());
    accessStatusLabel_ = form.add(makeFieldLabel({}));
    accessHintLabel_ = form.add(makeHint({}));

    form.add(makeSeparator());
    panelSizeLabel_ = makeFieldLabel({});
    form.add(
        makeRow({panelSizeLabel_, makeButton("Reset Panel Size", [c] { c->resetPanelSize(); })}));

    // Kept for the same reason: hiding only the box would leave a line with nothing below it.
    autoUpdatesRule_ = form.add(makeSeparator());
    autoUpdatesBox_ = form.add(makeCheckbox("Automatically check for updates",
                                            [c](bool on) { c->setAutomaticUpdates(on); }));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form.finish(640));

    // Connected and called last because refresh() uses the controls without checking for null, so
    // all of them must exist by then.
    connect(&controller_, &GeneralSettings::changed, this, &GeneralTab::refresh);
    refresh();
}

// Some of the state changes without a signal, such as a clipboard pause that runs out while the
// tab is hidden, so it is read again before the tab appears.
void GeneralTab::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

// Takes one snapshot of the state and fills the controls from it.
void GeneralTab::refresh() {
    const GeneralSettings::State s = controller_.state();
    launchAtLoginBox_->setChecked(s.loginOn);
    launchStatusLabel_->setText(q(s.loginStatus));
    // Leaves the field alone when it has the focus and already shows the right number, since
    // setting the text would move the cursor and drop the selection. A focused field with other
    // text is rewritten: after typing 500 it shows the stored 200.
    if (!maxResultsField_->hasFocus() || maxResultsField_->text() != QString::number(s.maxResults))
        maxResultsField_->setText(QString::number(s.maxResults));
    {
        // Without the blocker, a changed value would emit valueChanged and run the stepper's
        // action in the middle of a redraw.
        const QSignalBlocker quiet(maxResultsStepper_);
        maxResultsStepper_->setValue(s.maxResults);
    }
    hiddenFilesBox_->setChecked(s.hiddenFiles);
    applicationsBox_->setChecked(s.applications);
    entireDiskBox_->setChecked(s.entireDisk);
    foldersBox_->setChecked(s.folders);
    recentsBox_->setChecked(s.recents);
    sidebarBox_->setChecked(s.sidebar);
    pinBox_->setChecked(s.pinned);
    panelSizeLabel_->setText(q(s.panelSize));
    autoUpdatesBox_->setChecked(s.updatesOn);
    // A build without update checks has no switch to show.
    autoUpdatesRule_->setVisible(s.updatesAvailable);
    autoUpdatesBox_->setVisible(s.updatesAvailable);
    clipboardPauseLabel_->setText(q(s.clipboardPauseLine));
    accessStatusLabel_->setText(q(s.accessStatus));
    // Changes a copy of the label's palette and sets it back: green when access is granted,
    // otherwise the tab's own placeholder colour. Doing this on each refresh keeps the colour in
    // step with the state.
    QPalette pal = accessStatusLabel_->palette();
    pal.setColor(QPalette::WindowText, s.accessGranted
                                           ? QColor(0x2e, 0x9e, 0x44)
                                           : palette().color(QPalette::PlaceholderText));
    accessStatusLabel_->setPalette(pal);
    accessHintLabel_->setText(q(s.accessHint));
    // An empty status means the platform has no such access, so the separator goes too and no
    // empty section remains.
    const bool access = !s.accessStatus.empty();
    accessRule_->setVisible(access);
    accessStatusLabel_->setVisible(access);
    accessHintLabel_->setVisible(access);
}

}  // namespace tarnix::settings_window
