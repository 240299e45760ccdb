// The folder chooser of BookmarkStore::requestAccess: a modal Qt dialog that
// shows folders only, starts at the asked-for folder and confirms with
// "Grant Access"; and the icon provider every file dialog of the program
// uses.
#pragma once

#include <QFileIconProvider>
#include <QMimeDatabase>

#include <optional>
#include <string>

namespace tarnix::settings {

std::optional<std::string> chooseFolderToGrant(const std::string& folder,
                                               const std::string& message);

// Icons and type names of a file dialog's entries told from their names and
// file types alone. Qt's own provider reads a file's first bytes where the
// name says nothing, on the dialog's main thread as the user types a path,
// and a file such as /proc/kmsg answers that read only when the kernel logs
// something: the whole program stood still. Install one on each dialog,
// declared before it.
class NameOnlyFileIcons final : public QFileIconProvider {
  public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

  private:
    QMimeDatabase mimes_;
};

}  // namespace tarnix::settings
