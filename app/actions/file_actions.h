// FileActions: the file operations the panel offers on the selected
// results — Trash with undo, rename with the name check, tags, copying
// paths or names, a terminal at the folder, duplicates — and their feedback.
//
// The application creates one at launch and hands it to the panel's
// controller as its ActionService. Every change on disk is reported through
// filesDidChange with the affected URLs; Trash and undo confirm in the
// notice sink (the action HUD in the program).
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/quick_look.h"
#include "core/error.h"
#include "panel/action_service.h"
#include "platform/trash/trash.h"

namespace tarnix::actions {

// How long the confirmations and failures stay on screen, in seconds.
inline constexpr double kNoticeSeconds = 2.5;

namespace ActionError {
// The texts of the name check and of a taken name.
QString collision(const QString& name);
}  // namespace ActionError

// What the file actions ask of the desktop around them: a notice, the
// clipboard, starting a program and reading a file's tags. Tests override
// the parts they watch.
class FileDesk {
  public:
    virtual ~FileDesk() = default;
    // Shows a notice for the given seconds (the action HUD).
    virtual void notice(const QString& text, double seconds);
    // Puts text on the system clipboard.
    virtual void setClipboard(const QString& text);
    // A program name's path (PATH lookup); empty when there is none.
    virtual QString findExecutable(const QString& name);
    // Starts a program detached, never through a shell.
    virtual bool start(const QString& program, const QStringList& args, const QString& dir);
    // A file's tags (the engine's tag reader).
    virtual Result<std::vector<std::string>> readTags(std::string_view path);
};

class FileActions final : public panel::ActionService {
  public:
    struct Options {
        platform::Trash* trash = nullptr;  // required; not owned
        FileDesk* desk = nullptr;          // not owned; this system's desktop when none
        QString terminalEnv;               // $TERMINAL by default
    };
    explicit FileActions(Options options);

    panel::ActionOutcome trash(const std::vector<QUrl>& urls) override;
    bool undo() override;
    panel::ActionOutcome rename(const QUrl& url, const QString& newName) override;
    panel::ActionOutcome addTag(const QString& name, const std::vector<QUrl>& urls) override;
    panel::ActionOutcome removeTag(const QString& name, const std::vector<QUrl>& urls) override;
    std::optional<std::vector<QString>> tagsOf(const QUrl& url) override { return tags(url); }
    void copyPaths(const std::vector<QUrl>& urls) override;
    void copyNames(const std::vector<QUrl>& urls) override;
    void openInTerminal(const QUrl& url) override;
    void duplicate(const std::vector<QUrl>& urls) override;
    std::vector<QUrl> relatedFiles(const QUrl& url) override;
    panel::QuickLookService& quickLookService() override { return quickLook; }
    void showNotice(const QString& message) override;
    void hideNotice() override;
    void announce(const QString& text) override;

    // Asks for a new name over the host window and renames; none when there
    // is no window any more or the question was cancelled.
    std::optional<panel::ActionOutcome> renameInteractively(const QUrl& url) override;
    // The window the rename question appears over (not owned).
    void setHostWindow(QWidget* window) override { hostWindow_ = window; }
    // The panel's Quick Look window.
    QuickLookController quickLook;

    // Moves the items of one Trash back; the restored URLs and, when some
    // could not come back, a text naming each.
    panel::ActionOutcome undoTrash(const std::vector<platform::TrashedItem>& items);

    // The item's tags as stored, case kept; an error text when they cannot
    // be read.
    std::optional<std::vector<QString>> tags(const QUrl& url, QString* error = nullptr) const;

    // The name of the undo on top of the stack ("Move to Trash", "Move 3
    // Items to Trash"); empty when there is nothing to undo.
    QString undoActionName() const;

    // The name check, on the trimmed name: empty text when it passes.
    static QString validateFileName(const QString& name);

  private:
    panel::ActionOutcome changeTag(const QString& name, const std::vector<QUrl>& urls, bool remove);
    void changed(const std::vector<QUrl>& urls);

    Options options_;
    FileDesk systemDesk_;
    FileDesk* desk_;
    QPointer<QWidget> hostWindow_;
    // Each Trash that moved something, latest last.
    std::vector<std::vector<platform::TrashedItem>> undoStack_;
};

}  // namespace tarnix::actions
