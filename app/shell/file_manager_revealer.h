// Shows a file in the file manager: the freedesktop FileManager1 D-Bus
// service selects it in a window; without that service the file's folder
// is opened instead.
#pragma once

#include <QStringList>

#include "shell/shell_actions.h"

namespace tarnix::shell {

class FileManagerRevealer final : public FileRevealer {
  public:
    void reveal(const QString& path) override;
    // Several items in one window; without the service, each one's folder
    // is opened once.
    static void revealItems(const QStringList& paths);
};

}  // namespace tarnix::shell
