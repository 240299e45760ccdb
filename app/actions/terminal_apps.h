// Choosing and starting a terminal at a folder: $TERMINAL, then the
// Debian alternative x-terminal-emulator, then a short list of known
// terminals. A terminal is started with an argument vector only (never a
// shell string) and the folder as its working directory.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tarnix::actions {

struct TerminalLaunch {
    QString program;  // the executable's full path
    QStringList arguments;
    QString workingDirectory;
    bool operator==(const TerminalLaunch&) const = default;
};

namespace TerminalApps {
// Known terminals tried after $TERMINAL and x-terminal-emulator, most
// preferred first.
const std::vector<QString>& preference();

// The programs to try, in order: `terminalEnv` (a program name or path,
// never split or run through a shell) when set, x-terminal-emulator, then
// preference().
std::vector<QString> candidates(const QString& terminalEnv);

// The folder a terminal opens for an item: the item itself when it is a
// folder, else its parent.
QString folderFor(const QString& path);

// The launch for the first candidate `findExecutable` resolves (it answers
// the full path, or empty when the program is not installed); none when no
// candidate is installed.
std::optional<TerminalLaunch> launchFor(
    const QString& folder, const QString& terminalEnv,
    const std::function<QString(const QString&)>& findExecutable);
}  // namespace TerminalApps

}  // namespace tarnix::actions
