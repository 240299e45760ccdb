#include "settings/folder_chooser.h"

#include <QFile>
#include <QFileDialog>

namespace tarnix::settings {

std::optional<std::string> chooseFolderToGrant(const std::string& folder,
                                               const std::string& message) {
    QFileDialog dialog(nullptr, QString::fromStdString(message), QFile::decodeName(folder.c_str()));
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

}  // namespace tarnix::settings
