/*
 * Picks a terminal by trying program names in order through a lookup the caller supplies, and
 * describes the launch without starting it.
 */
#include "actions/terminal_apps.h"

#include <QFileInfo>

namespace tarnix::actions::TerminalApps {

const std::vector<QString>& preference() {
    static const std::vector<QString> list{
        QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"), QStringLiteral("kitty"),
        QStringLiteral("alacritty"),      QStringLiteral("xterm"),
    };
    return list;
}

std::vector<QString> candidates(const QString& terminalEnv) {
    std::vector<QString> out;
    if (!terminalEnv.trimmed().isEmpty()) out.push_back(terminalEnv.trimmed());
    out.push_back(QStringLiteral("x-terminal-emulator"));
    // Skips a name already taken from the environment: "kitty" there comes first and is not
    // repeated. Only exact names match, so a full path to kitty does not remove the plain name.
    for (const QString& name : preference())
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    return out;
}

QString folderFor(const QString& path) {
    const QFileInfo info(path);
    // A link to a folder counts as a folder. A path that does not exist falls through to its
    // parent.
    if (info.isDir()) return info.absoluteFilePath();
    return info.absolutePath();
}

std::optional<TerminalLaunch> launchFor(
    const QString& folder, const QString& terminalEnv,
    const std::function<QString(const QString&)>& findExecutable) {
    for (const QString& name : candidates(terminalEnv)) {
        const QString program = findExecutable(name);
        // The argument list is empty, so the folder reaches the terminal only as its working
        // directory.
        if (!program.isEmpty()) return TerminalLaunch{program, {}, folder};
    }
    return std::nullopt;
}

}  // namespace tarnix::actions::TerminalApps
