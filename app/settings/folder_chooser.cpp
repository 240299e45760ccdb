/*
 * Shows a modal folder picker and returns the chosen path in the file system's encoding, or
 * nothing if the user cancels. Its icon provider judges regular files by name alone, so listing a
 * folder does not open the files in it.
 */
#include "settings/folder_chooser.h"

#include <QFile>
#include <QFileDialog>

namespace tarnix::settings {

std::optional<std::string> chooseFolderToGrant(const std::string& folder,
                                               const std::string& message) {
    // Declared before the dialog so that it is destroyed after it; the dialog does not take
    // ownership of its icon provider.
    NameOnlyFileIcons icons;
    QFileDialog dialog(nullptr, QString::fromStdString(message), QFile::decodeName(folder.c_str()));
    dialog.setIconProvider(&icons);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, true);  // no button to create folders
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Grant Access"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen.first()).toStdString();
}

QIcon NameOnlyFileIcons::icon(const QFileInfo& info) const {
    if (info.isDir()) return QFileIconProvider::icon(Folder);
    if (!info.isFile()) return QFileIconProvider::icon(File);
    // MatchExtension looks at the name only; the default mode may read the content too.
    const QMimeType mime = mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    const QIcon themed = QIcon::fromTheme(mime.iconName());
    // A theme without this icon gives a null QIcon, hence the generic one.
    return themed.isNull() ? QFileIconProvider::icon(File) : themed;
}

QString NameOnlyFileIcons::type(const QFileInfo& info) const {
    if (info.isDir()) return QStringLiteral("Folder");
    if (!info.isFile()) return QStringLiteral("Special file");
    const QMimeType mime = mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

}  // namespace tarnix::settings
