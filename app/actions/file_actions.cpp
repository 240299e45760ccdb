/*
 * Carries out the panel's file operations and reports them. An operation works on the disk through
 * the Trash object, a system call or the tag functions, collects the affected URLs and an error
 * text in an ActionOutcome, and passes changes to listeners through changed(). Notices, the
 * clipboard, program starts and tag reads go through desk_, which is either the caller's FileDesk
 * or the built-in one. Trash and undo share undoStack_: trash() pushes one entry for each call
 * that moved something, and undo() takes the latest off and restores it.
 */
#include "actions/file_actions.h"

#include "actions/file_action_menu.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "actions/action_hud.h"
#include "actions/announcer.h"
#include "actions/related_files.h"
#include "actions/rename_sheet.h"
#include "actions/terminal_apps.h"
#include "core/error.h"
#include "platform/files/xdg_tags.h"

namespace tarnix::actions {
namespace {

QString quoted(const QString& name) {
    return QStringLiteral("\u201c") + name + QStringLiteral("\u201d");
}

QString nameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// strerror answers in the locale's encoding, hence fromLocal8Bit and not a UTF-8 conversion.
QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// One sentence per item that failed, joined so the notice shows the first
// as its title and the rest as detail.
QString failureText(const std::vector<platform::TrashFailure>& failed, const QString& verb) {
    // The verb is a past participle that completes the sentence: "restored" gives “a.txt” could
    // not be restored: followed by the system's reason. With no failures the result is empty,
    // which callers read as success.
    QStringList parts;
    for (const auto& f : failed)
        parts << quoted(nameOf(QString::fromStdString(f.path))) + QStringLiteral(" could not be ") +
                     verb + QStringLiteral(": ") + errnoText(f.error);
    return parts.join(QStringLiteral(" · "));
}

QString itemsWord(std::size_t n) {
    return n == 1 ? QStringLiteral("item") : QStringLiteral("items");
}

}  // namespace

namespace ActionError {
QString collision(const QString& name) {
    return quoted(name) + QStringLiteral(" already exists");
}
}  // namespace ActionError

void FileDesk::notice(const QString& text, double seconds) {
    ActionHUD::shared().show(text, seconds);
}

void FileDesk::setClipboard(const QString& text) {
    QClipboard* board = QGuiApplication::clipboard();
    board->clear();
    board->setText(text);
}

QString FileDesk::findExecutable(const QString& name) {
    return QStandardPaths::findExecutable(name);
}

bool FileDesk::start(const QString& program, const QStringList& args, const QString& dir) {
    return QProcess::startDetached(program, args, dir);
}

Result<std::vector<std::string>> FileDesk::readTags(std::string_view path) {
    return tarnix::platform::readXdgNames(path);
}

// desk_ is chosen from options_ after the move, which works because options_ is declared before it
// in the class. It may point at this object's own systemDesk_.
FileActions::FileActions(Options options)
    : options_(std::move(options)), desk_(options_.desk ? options_.desk : &systemDesk_) {
    // Only a null string falls back to the environment; an empty but non-null value from the
    // caller is kept.
    if (options_.terminalEnv.isNull()) options_.terminalEnv = qEnvironmentVariable("TERMINAL");
}

void FileActions::changed(const std::vector<QUrl>& urls) {
    Q_EMIT filesDidChange(urls);
}

void FileActions::duplicate(const std::vector<QUrl>& urls) {
    // Copying and its notices belong to FileActionMenu. This adds the change report, and sends
    // none when no copy was made.
    const std::vector<QUrl> made =
        FileActionMenu::duplicate(urls, [this](const QString& text) { showNotice(text); });
    if (!made.empty()) changed(made);
}

void FileActions::showNotice(const QString& message) {
    desk_->notice(message, kNoticeSeconds);
}

void FileActions::hideNotice() {
    ActionHUD::shared().hide();
}

void FileActions::announce(const QString& text) {
    AccessibilityAnnouncer::announce(text);
}

// Trash and undo

panel::ActionOutcome FileActions::trash(const std::vector<QUrl>& urls) {
    panel::ActionOutcome out;
    if (urls.empty()) return out;
    std::vector<std::string> paths;
    paths.reserve(urls.size());
    for (const QUrl& url : urls) paths.push_back(url.toLocalFile().toStdString());
    platform::TrashOutcome result = options_.trash->trash(paths);
    out.error = failureText(result.failed, QStringLiteral("moved to the Trash"));
    // When nothing moved, the undo stack stays as it was and no notice is shown; the reasons go
    // back in out.error alone.
    if (result.moved.empty()) return out;

    // What moved can be put back even when other items failed.
    for (const auto& item : result.moved)
        out.changed.push_back(QUrl::fromLocalFile(QString::fromStdString(item.from)));
    // Counted before the list is moved onto the stack, because the moved-from vector can't be
    // relied on for its size.
    const std::size_t n = result.moved.size();
    // One entry for the whole call, so a single undo brings back everything that was trashed
    // together.
    undoStack_.push_back(std::move(result.moved));
    changed(out.changed);
    QString message =
        QStringLiteral("Moved %1 %2 to Trash · Ctrl+Z to undo").arg(n).arg(itemsWord(n));
    if (!out.error.isEmpty()) message += QStringLiteral(" · ") + out.error;
    desk_->notice(message, kNoticeSeconds);
    return out;
}

QString FileActions::undoActionName() const {
    // Looks only at the latest Trash, the one undo() would take: an entry of three items gives
    // "Move 3 Items to Trash".
    if (undoStack_.empty()) return {};
    const std::size_t n = undoStack_.back().size();
    return n == 1 ? QStringLiteral("Move to Trash")
                  : QStringLiteral("Move %1 Items to Trash").arg(n);
}

bool FileActions::undo() {
    if (undoStack_.empty()) return false;
    // Taken off the stack before restoring, so a filesDidChange listener that asks for
    // undoActionName() already sees the Trash before this one. The result is true whenever there
    // was an entry, even if some items could not come back.
    std::vector<platform::TrashedItem> items = std::move(undoStack_.back());
    undoStack_.pop_back();
    (void)undoTrash(items);
    return true;
}

panel::ActionOutcome FileActions::undoTrash(const std::vector<platform::TrashedItem>& items) {
    panel::ActionOutcome out;
    if (items.empty()) return out;
    // Every item is tried; each one that cannot come back is named.
    const platform::TrashOutcome result = options_.trash->restore(items);
    // An item's from is the path it had before the Trash, so the URLs reported here match those
    // trash() reported.
    for (const auto& item : result.moved)
        out.changed.push_back(QUrl::fromLocalFile(QString::fromStdString(item.from)));
    out.error = failureText(result.failed, QStringLiteral("restored"));
    if (!out.changed.empty()) changed(out.changed);
    // Holds the success part, the failures, or both joined by a dot. With two restored and one
    // failed it reads "Restored 2 items · " and then the failure sentence.
    QString message;
    if (out.changed.size() == 1)
        message = QStringLiteral("Restored item");
    else if (!out.changed.empty())
        message = QStringLiteral("Restored %1 items").arg(out.changed.size());
    if (!out.error.isEmpty())
        message += (message.isEmpty() ? QString() : QStringLiteral(" · ")) + out.error;
    desk_->notice(message, kNoticeSeconds);
    return out;
}

// Rename

QString FileActions::validateFileName(const QString& raw) {
    const QString name = raw.trimmed();
    if (name.isEmpty()) return QStringLiteral("Name cannot be empty");
    // Joined to the parent folder, these would name that folder or the one above it. Trimming
    // comes first, so " .. " is refused too.
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("Name cannot be ") + quoted(name);
    // A slash would turn the rename into a move to another folder.
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("Name cannot contain ") + quoted(QStringLiteral("/"));
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("Name cannot contain ") + quoted(QStringLiteral(":"));
    return {};
}

panel::ActionOutcome FileActions::rename(const QUrl& url, const QString& newName) {
    panel::ActionOutcome out;
    out.error = validateFileName(newName);
    if (!out.error.isEmpty()) return out;
    // Trimmed again because the check passed the trimmed form, not the raw text.
    const QString name = newName.trimmed();
    // Cleaning drops a trailing slash. Without that, the path() of "/a/b/" would be "/a/b", the
    // folder itself, and the new name would land inside it instead of beside it.
    const QString from = QDir::cleanPath(url.toLocalFile());
    const QString to = QDir::cleanPath(QFileInfo(from).path() + QLatin1Char('/') + name);
    // An unchanged name is a success with nothing to do. It has to be caught here, or the item
    // would collide with itself below.
    if (from == to) {
        out.changed.push_back(url);
        return out;
    }
    const std::string dest = to.toStdString();
    struct stat st {};
    // lstat and not stat: a symbolic link whose target is gone still occupies the name.
    if (::lstat(dest.c_str(), &st) == 0) {
        out.error = ActionError::collision(name);
        return out;
    }
    // Never replaces: a name taken since the check is a collision too.
    if (::renameat2(AT_FDCWD, from.toStdString().c_str(), AT_FDCWD, dest.c_str(),
                    RENAME_NOREPLACE) != 0) {
        out.error = errno == EEXIST ? ActionError::collision(name) : errnoText(errno);
        return out;
    }
    const QUrl moved = QUrl::fromLocalFile(to);
    // Both ends are reported, the name that vanished and the one that appeared, while the outcome
    // carries only the new one.
    changed({url, moved});
    out.changed.push_back(moved);
    return out;
}

std::optional<panel::ActionOutcome> FileActions::renameInteractively(const QUrl& url) {
    // The QPointer turns null when the window is destroyed. No value means that no rename was
    // tried; a rename that failed comes back as an outcome with an error.
    if (!hostWindow_) return std::nullopt;
    const auto name = RenameSheet::run(url.toLocalFile(), hostWindow_);
    if (!name) return std::nullopt;
    return rename(url, *name);
}

// Tags

std::optional<std::vector<QString>> FileActions::tags(const QUrl& url, QString* error) const {
    auto names = desk_->readTags(url.toLocalFile().toStdString());
    // No value means the tags could not be read, which callers must keep apart from an empty list,
    // a file without tags.
    if (!names) {
        if (error != nullptr) *error = QString::fromUtf8(errorName(names.error()));
        return std::nullopt;
    }
    std::vector<QString> out;
    for (const std::string& n : *names) out.push_back(QString::fromStdString(n));
    return out;
}

panel::ActionOutcome FileActions::addTag(const QString& name, const std::vector<QUrl>& urls) {
    return changeTag(name, urls, false);
}

panel::ActionOutcome FileActions::removeTag(const QString& name, const std::vector<QUrl>& urls) {
    return changeTag(name, urls, true);
}

panel::ActionOutcome FileActions::changeTag(const QString& rawName, const std::vector<QUrl>& urls,
                                            bool remove) {
    panel::ActionOutcome out;
    // Trimmed before the comparison and the write, so " Red " and "Red" are the same tag. A blank
    // name changes nothing and is no error.
    const QString name = rawName.trimmed();
    if (name.isEmpty()) return out;
    // The stored list is comma-separated: a comma would split the name.
    if (name.contains(QLatin1Char(','))) {
        out.error = QStringLiteral("Tag names cannot contain ") + quoted(QStringLiteral(","));
        return out;
    }
    for (const QUrl& url : urls) {
        const std::string path = url.toLocalFile().toStdString();
        // A list that cannot be read is an error: writing over it would
        // drop the tags already there.
        auto current = desk_->readTags(path);
        if (!current) {
            out.error = QString::fromUtf8(errorName(current.error()));
            return out;
        }
        std::vector<std::string> next;
        bool present = false;
        for (const std::string& tag : *current) {
            // Case is ignored: adding "red" to a file tagged "Red" leaves the stored spelling, and
            // removing "red" drops "Red".
            const bool same = QString::fromStdString(tag).compare(name, Qt::CaseInsensitive) == 0;
            present = present || same;
            if (!(remove && same)) next.push_back(tag);
        }
        // Skips files already in the wanted state: adding a tag that is there, or removing one
        // that isn't. They are neither written nor listed as changed.
        if (present != remove) continue;
        if (!remove) next.push_back(name.toStdString());
        if (const Status written = tarnix::platform::writeXdgNames(path, next); !written.ok()) {
            out.error = QString::fromUtf8(errorName(written.error()));
            return out;
        }
        out.changed.push_back(url);
    }
    changed(out.changed);
    return out;
}

// Copy and terminal

void FileActions::copyPaths(const std::vector<QUrl>& urls) {
    QStringList lines;
    // Plain paths, without quoting or escaping; the forms for a shell, a browser or Markdown come
    // from FileActionMenu.
    for (const QUrl& url : urls) lines << url.toLocalFile();
    desk_->setClipboard(lines.join(QLatin1Char('\n')));
}

void FileActions::copyNames(const std::vector<QUrl>& urls) {
    QStringList lines;
    for (const QUrl& url : urls) lines << nameOf(url.toLocalFile());
    desk_->setClipboard(lines.join(QLatin1Char('\n')));
}

void FileActions::openInTerminal(const QUrl& url) {
    const QString folder = TerminalApps::folderFor(url.toLocalFile());
    // The program lookup is passed in as a callback to desk_, so a substitute desk decides which
    // terminals exist. When no launch comes back, nothing is started.
    const auto launch = TerminalApps::launchFor(
        folder, options_.terminalEnv,
        [this](const QString& name) { return desk_->findExecutable(name); });
    if (launch) desk_->start(launch->program, launch->arguments, launch->workingDirectory);
}

std::vector<QUrl> FileActions::relatedFiles(const QUrl& url) {
    return RelatedFiles::find(url);
}

}  // namespace tarnix::actions
