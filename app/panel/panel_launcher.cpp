/*
 * Carries out what the panel's launcher rows ask for and answers the callbacks that running them
 * brings. A row goes from perform() to the injected runner or to the actions built in the
 * constructor, and those call back through the two privately inherited interfaces, which pass the
 * request to the panel's host, a signal or a dialog. Suggestions take a separate path: one context
 * builder serves both the folding ahead and the scoring on a keystroke, so both work on the same
 * candidate cache. Inserting a text runs in two halves, with a timer between giving the focus back
 * and sending the keys.
 */
#include "panel/panel_launcher.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "launcher/catalogue/app_catalog.h"
#include "launcher/clipboard/pasteboard.h"
#include "panel/action_service.h"
#include "panel/panel_host.h"
#include "panel/panel_sheet.h"
#include "panel/settings_opener.h"
#include "platform/window/window_system.h"
#include "settings/settings_store.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"

namespace tarnix::panel {

namespace {

// Time for the window given the focus back to become active before the keys
// are sent; the active-window check guards against pasting elsewhere.
constexpr int kPasteDelayMs = 150;
const char* const kCopiedHint = "Copied — switch to your app and press Ctrl+V.";

// The clipboard takes ownership of the QMimeData, so each call builds a new one, also when the
// same text goes to both modes.
void putOnClipboard(const std::string& text, QClipboard::Mode mode) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    // The marker keeps the clipboard history from recording the write.
    data->setData(QString::fromLatin1(launcher::kInternalWriteType), QByteArray());
    QGuiApplication::clipboard()->setMimeData(data, mode);
}

// Terminals take Shift+Insert (xterm pastes the PRIMARY selection with it,
// the others the clipboard); everything else Ctrl+V.
bool isTerminal(const std::string& windowClass) {
    // The comparison is exact and case-sensitive: "XTerm" gets Shift+Insert, while "xterm" would
    // fall through to Ctrl+V.
    static const char* const terminals[] = {
        "XTerm",      "UXTerm",         "URxvt", "Gnome-terminal", "gnome-terminal-server",
        "konsole",    "Xfce4-terminal", "kitty", "Alacritty",      "Tilix",
        "terminator", "st-256color"};
    for (const char* t : terminals)
        if (windowClass == t) return true;
    return false;
}

// Null both for no row and for a row with another action, so callers need only one check. The
// result belongs to the row passed in and must not be kept beyond it.
const launcher::LauncherAction::PasteClipboard* clipboardPaste(
    const std::optional<launcher::LauncherRow>& row) {
    return row ? row->action.get<launcher::LauncherAction::PasteClipboard>() : nullptr;
}

}  // namespace

PanelLauncher::PanelLauncher(Links links, QObject* parent) : QObject(parent), links_(links) {
    launcher::AppCatalog& catalogue = launcher::AppCatalog::shared();
    // Connected before the refresh, so a change signalled from within it is not missed. The direct
    // call below covers a catalogue that is still fresh and signals nothing.
    connect(&catalogue, &launcher::AppCatalog::appsChanged, this, [this] { prepareSuggestions(); });
    catalogue.refreshIfStale(kCatalogMaxAgeSeconds);
    prepareSuggestions();
    if (links_.runner) return;
    if (!links_.desktop) return;  // nothing to perform with: Return only takes the key
    // A copy, because links_.modules refers to the caller's const struct. The panel's own flow is
    // entered only here, which is why systemActions() has to look in both places.
    launcher::LauncherModules modules = links_.modules;
    if (!modules.system && links_.systemRunner) {
        // Built before actions_, whose modules point to it. The members are declared in the same
        // order, so actions_ is destroyed first.
        systemFlow_ = std::make_unique<launcher::SystemActionFlow>(
            static_cast<launcher::SystemActionHost&>(*this), *links_.systemRunner,
            links_.modules.uses);
        modules.system = systemFlow_.get();
    }
    actions_ = std::make_unique<launcher::LauncherActions>(
        static_cast<launcher::LauncherPanel&>(*this), *links_.desktop, modules);
}

PanelLauncher::~PanelLauncher() = default;

// An injected runner wins. With neither a runner nor a desktop there is nothing to perform with,
// and the row is ignored.
void PanelLauncher::perform(const launcher::LauncherRow& row) {
    launcher::LauncherActionRunner* runner = links_.runner ? links_.runner : actions_.get();
    if (runner) runner->perform(row);
}

launcher::SystemActions* PanelLauncher::systemActions() const {
    return links_.modules.system ? links_.modules.system : systemFlow_.get();
}

// The selected files are what a plug-in run later works on.
void PanelLauncher::modeBegan(const std::vector<QUrl>& selected) {
    selectionPaths_.clear();
    for (const QUrl& url : selected) selectionPaths_.push_back(url.toLocalFile().toStdString());
}

void PanelLauncher::setContextFolder(std::optional<std::string> folder) {
    contextFolder_ = std::move(folder);
}

// Suggestions

launcher::SuggestionContext PanelLauncher::suggestionContext() {
    launcher::SuggestionContext context =
        launcher::Suggestions::liveContext(links_.store.settings(), links_.sources);
    context.commands.hasPreviousApplication = links_.host.previousApplication().has_value();
    context.commands.assistAvailable = links_.modules.assist != nullptr;
    // Overrides the folder from the live context only when one was set; after
    // setContextFolder(std::nullopt) the live value stands again.
    if (contextFolder_) context.repoRoot = *contextFolder_;
    // The context points to a member, so it must not be used after this object is gone.
    context.cache = &candidates_;
    return context;
}

// At start and whenever the catalogue changed, its candidates are folded off
// the main thread before the next keystroke asks for them.
void PanelLauncher::prepareSuggestions() {
    if (links_.store.settings().suggestions) candidates_.prepareAhead(suggestionContext());
}

std::vector<launcher::LauncherRow> PanelLauncher::suggestionRows(const QString& text) {
    return launcher::Suggestions::rows(text.toStdString(), suggestionContext());
}

// The clipboard mode's commands

void PanelLauncher::pinClipboardRow(const std::optional<launcher::LauncherRow>& row) {
    const auto* paste = clipboardPaste(row);
    launcher::ClipboardEdits* edits = links_.modules.clipboardEdits;
    if (!paste || !edits) return;
    edits->togglePin(paste->entry);
    Q_EMIT rowsChanged();
}

// False only when the row is no clipboard entry or there is nothing to edit with. A cancelled
// removal still answers true, because the key was meant for this row and must not go on to act on
// something else.
bool PanelLauncher::removeClipboardEntry(const std::optional<launcher::LauncherRow>& row) {
    const auto* paste = clipboardPaste(row);
    launcher::ClipboardEdits* edits = links_.modules.clipboardEdits;
    if (!paste || !edits) return false;
    // No value means the entry has no pin state to report; nothing is removed, yet the key counts
    // as used.
    const std::optional<bool> pinned = edits->isPinned(paste->entry);
    if (!pinned) return true;
    if (*pinned) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Remove pinned clipboard item?"),
                        QStringLiteral("Remove pinned clipboard item?"));
        box.setInformativeText(
            QStringLiteral("This item stays in clipboard history until you remove it."));
        QPushButton* remove = box.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Must come before the sheet opens, or the loss of focus to it could hide the panel. The
        // matching false lets the panel take the keyboard back.
        links_.host.dialogPresented(true);
        execSheet(box, links_.host.panelWindow());
        links_.host.dialogPresented(false);
        // Compared with Remove rather than Cancel, so closing the box by Escape also keeps the
        // entry.
        if (box.clickedButton() != remove) return true;
    }
    edits->remove(paste->entry);
    Q_EMIT rowsChanged();
    return true;
}

// Inserting into the previous window

void PanelLauncher::insertIntoPreviousApplication(const std::string& text) {
    platform::WindowSystem* windows = links_.windows;
    std::optional<platform::ForeignWindow> target = links_.host.previousApplication();
    // The window may have closed since the panel opened.
    if (target && windows) {
        // Without a list the target is kept, since nothing shows that it closed; an empty list
        // does drop it.
        const auto list = windows->windowList();
        if (list && std::none_of(list->begin(), list->end(), [&](const platform::ListedWindow& w) {
                return w.window.id == target->id;
            }))
            target.reset();
    }
    // The panel is still open here, so the footer can show the hint. Once it is hidden, the later
    // outcomes are only announced.
    if (!target || !windows) {
        putOnClipboard(text, QClipboard::Clipboard);
        links_.host.showFooterMessage(QString::fromUtf8(kCopiedHint));
        say(kCopiedHint);
        return;
    }
    // No focus restoring by the host, because the target is activated explicitly below; the query
    // is not remembered either.
    links_.host.hidePanel(false, false);
    if (links_.host.panelVisible()) return;  // the dismissal did not happen
    windows->activate(target->id, 0);
    QPointer<PanelLauncher> self(this);
    // The id and the text are captured by value, since both locals are gone when the timer fires.
    // The window system is a plain pointer and has to live until then.
    QTimer::singleShot(kPasteDelayMs, this, [self, windows, id = target->id, text] {
        if (!self) return;
        const std::optional<platform::ForeignWindow> active = windows->activeWindow();
        // For example, with target 0x4200007 and 0x77 in front, the text is copied and no keys are
        // sent.
        if (!active || active->id != id) {
            putOnClipboard(text, QClipboard::Clipboard);
            self->say(kCopiedHint);
            return;
        }
        // Written before the keys go out, because the target reads the clipboard when it handles
        // the paste. Until this point the user's own clipboard content is untouched.
        putOnClipboard(text, QClipboard::Clipboard);
        const bool terminal = isTerminal(windows->windowClass(id));
        // Replaces the user's PRIMARY selection, so it is done for terminals alone.
        if (terminal) putOnClipboard(text, QClipboard::Selection);
        const bool sent =
            windows->sendPaste(terminal ? platform::WindowSystem::PasteKeys::shiftInsert
                                        : platform::WindowSystem::PasteKeys::controlV);
        // The text is on the clipboard in either case, so the advice to press Ctrl+V holds when
        // sending failed.
        self->say(sent ? "Snippet inserted" : "Snippet copied — press Ctrl+V to paste");
    });
}

void PanelLauncher::say(const std::string& text) {
    if (links_.actions) links_.actions->announce(QString::fromStdString(text));
}

// What the launcher's actions and the system actions ask of the panel

void PanelLauncher::finishAction() {
    links_.host.finishAction();
}

void PanelLauncher::replaceQuery(const std::string& text) {
    Q_EMIT queryReplaced(QString::fromStdString(text));
}

void PanelLauncher::showFooterMessage(const std::string& text) {
    links_.host.showFooterMessage(QString::fromStdString(text));
}

void PanelLauncher::announce(const std::string& text) {
    say(text);
}

void PanelLauncher::beep() {
    links_.host.refusalBeep();
}

void PanelLauncher::openSettings(launcher::LauncherAction::OpenSettings::Tab tab) {
    if (!links_.settings) return;
    if (tab == launcher::LauncherAction::OpenSettings::Tab::index)
        links_.settings->showIndexSettings();
    else
        links_.settings->showSettings();
}

std::optional<std::int64_t> PanelLauncher::previousApplicationPid() const {
    return links_.host.previousApplicationPid();
}

void PanelLauncher::offerOpenWith(const std::string& path) {
    Q_EMIT openWithOffered(QString::fromStdString(path));
}

// Blocks until the sheet closes. Return accepts, as the action's button is the default; Cancel or
// Escape gives false.
bool PanelLauncher::confirm(const launcher::Confirmation& confirmation) {
    QMessageBox box(QMessageBox::Warning, QString(), QString::fromStdString(confirmation.message));
    box.setInformativeText(QString::fromStdString(confirmation.detail));
    QPushButton* ok =
        box.addButton(QString::fromStdString(confirmation.button), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(ok);
    // The sheet takes the focus; that is no click outside the panel.
    links_.host.dialogPresented(true);
    execSheet(box, links_.host.panelWindow());
    links_.host.dialogPresented(false);
    return box.clickedButton() == ok;
}

void PanelLauncher::showPanelAgain() {
    links_.host.takeKeyboardBack();
}

// The launcher's hidePanel takes no arguments; the host's is called with the focus not restored
// and the query not remembered.
void PanelLauncher::hidePanel() {
    links_.host.hidePanel(false, false);
}

bool PanelLauncher::panelVisible() const {
    return links_.host.panelVisible();
}

void PanelLauncher::showHud(const std::string& text) {
    if (links_.desktop) links_.desktop->showHud(text);
}

void PanelLauncher::recordActivity(launcher::SystemAction action) {
    if (!links_.opening) return;
    actions::ActivityEntry entry;
    entry.kind = actions::ActivityEntry::Kind::action;
    entry.title = launcher::systemActionTitle(action);
    entry.detail = "Command";
    // The title is the text to show, while the target holds the action's raw value, which
    // identifies it independently of that wording.
    entry.target = std::string(launcher::rawValue(action));
    entry.date = actions::ActivityEntry::Clock::now();
    links_.opening->activity().record(std::move(entry));
}

}  // namespace tarnix::panel

#include "moc_panel_launcher.cpp"
