// PanelController: the two actions that reach outside the panel. A system
// action's row runs through the system actions' flow with this panel as its
// host (the confirmation as a sheet of the panel); a text is inserted into
// the window that had the focus before the panel with a real paste.
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "chrome/footer_bar.h"
#include "launcher/clipboard/pasteboard.h"
#include "panel/action_service.h"
#include "panel/panel_controller.h"
#include "panel/panel_sheet.h"
#include "panel/tarnix_panel.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"

namespace tarnix::panel {

namespace {

// Time for the window given the focus back to become active before the keys
// are sent; the active-window check guards against pasting elsewhere.
constexpr int kPasteDelayMs = 150;
const char* const kCopiedHint = "Copied — switch to your app and press Ctrl+V.";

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
    static const char* const terminals[] = {
        "XTerm",      "UXTerm",         "URxvt", "Gnome-terminal", "gnome-terminal-server",
        "konsole",    "Xfce4-terminal", "kitty", "Alacritty",      "Tilix",
        "terminator", "st-256color"};
    for (const char* t : terminals)
        if (windowClass == t) return true;
    return false;
}

}  // namespace

launcher::SystemActions* PanelController::buildSystemActions() {
    if (!options_.systemRunner) return nullptr;
    systemPort_ = std::make_unique<SystemPort>(*this);
    systemFlow_ = std::make_unique<launcher::SystemActionFlow>(*systemPort_, *options_.systemRunner,
                                                               options_.launcherModules.uses);
    return systemFlow_.get();
}

bool PanelController::SystemPort::confirm(const launcher::Confirmation& confirmation) {
    QMessageBox box(QMessageBox::Warning, QString(), QString::fromStdString(confirmation.message));
    box.setInformativeText(QString::fromStdString(confirmation.detail));
    QPushButton* ok =
        box.addButton(QString::fromStdString(confirmation.button), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(ok);
    // The sheet takes the focus; that is no click outside the panel.
    c_.modalPresented(true);
    execSheet(box, c_.panel_.get());
    c_.modalPresented(false);
    return box.clickedButton() == ok;
}

void PanelController::SystemPort::showPanelAgain() {
    if (!c_.isVisible()) return;
    c_.panel_->raise();
    c_.panel_->activateWindow();
    if (c_.options_.windows) c_.options_.windows->activate(c_.panel_->winId(), 0);
    c_.searchField_->setFocus(Qt::OtherFocusReason);
}

void PanelController::SystemPort::hidePanel() {
    c_.dismiss(false, false);
}

bool PanelController::SystemPort::panelVisible() const {
    return c_.isVisible();
}

void PanelController::SystemPort::finishAction() {
    c_.finishAction();
}

void PanelController::SystemPort::showFooterMessage(const std::string& text) {
    c_.footer_->showTransientMessage(QString::fromStdString(text));
}

void PanelController::SystemPort::showHud(const std::string& text) {
    if (c_.options_.launcherDesktop) c_.options_.launcherDesktop->showHud(text);
}

void PanelController::SystemPort::announce(const std::string& text) {
    if (c_.options_.actions) c_.options_.actions->announce(QString::fromStdString(text));
}

void PanelController::SystemPort::beep() {
    c_.beep();
}

void PanelController::SystemPort::recordActivity(launcher::SystemAction action) {
    if (!c_.options_.opening) return;
    actions::ActivityEntry entry;
    entry.kind = actions::ActivityEntry::Kind::action;
    entry.title = launcher::systemActionTitle(action);
    entry.detail = "Command";
    entry.target = std::string(launcher::rawValue(action));
    entry.date = actions::ActivityEntry::Clock::now();
    c_.options_.opening->activity().record(std::move(entry));
}

void PanelController::insertIntoPreviousApplication(const std::string& text) {
    platform::WindowSystem* windows = options_.windows;
    std::optional<platform::ForeignWindow> target = previousWindow_;
    // The window may have closed since the panel opened.
    if (target && windows) {
        const auto list = windows->windowList();
        if (list && std::none_of(list->begin(), list->end(), [&](const platform::ListedWindow& w) {
                return w.window.id == target->id;
            }))
            target.reset();
    }
    auto say = [this](const QString& message) {
        if (options_.actions) options_.actions->announce(message);
    };
    if (!target || !windows) {
        putOnClipboard(text, QClipboard::Clipboard);
        footer_->showTransientMessage(QString::fromUtf8(kCopiedHint));
        say(QString::fromUtf8(kCopiedHint));
        return;
    }
    dismiss(false, false);
    if (isVisible()) return;  // the dismissal did not happen
    windows->activate(target->id, 0);
    QPointer<PanelController> self(this);
    QTimer::singleShot(kPasteDelayMs, this, [self, windows, id = target->id, text, say] {
        if (!self) return;
        const std::optional<platform::ForeignWindow> active = windows->activeWindow();
        if (!active || active->id != id) {
            putOnClipboard(text, QClipboard::Clipboard);
            say(QString::fromUtf8(kCopiedHint));
            return;
        }
        putOnClipboard(text, QClipboard::Clipboard);
        const bool terminal = isTerminal(windows->windowClass(id));
        if (terminal) putOnClipboard(text, QClipboard::Selection);
        const bool sent =
            windows->sendPaste(terminal ? platform::WindowSystem::PasteKeys::shiftInsert
                                        : platform::WindowSystem::PasteKeys::controlV);
        say(sent ? QStringLiteral("Snippet inserted")
                 : QStringLiteral("Snippet copied — press Ctrl+V to paste"));
    });
}

}  // namespace tarnix::panel
