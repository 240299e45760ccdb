// Shows a file in the file manager: the freedesktop FileManager1 D-Bus
// service selects it in a window; without that service the file's folder
// is opened instead.
#pragma once

#include "shell/shell_actions.h"

namespace tarnix::shell {

class FileManagerRevealer final : public FileRevealer {
  public:
    void reveal(const QString& path) override;
};

}  // namespace tarnix::shell
