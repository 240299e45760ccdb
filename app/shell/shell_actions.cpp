/*
 * Turns requests from outside the search panel (a toggle, a command line, a URL, the selection or
 * the clipboard) into calls on the links handed in. handleArguments walks a command line and
 * passes its parts to toggle, searchSelection, searchFiles or route, and the searches end in
 * showQuery. Before route opens a file it asks launchesAProgram, and reveals the file if the
 * answer is yes. absoluteArguments belongs before handleArguments, which takes paths as they come.
 * The object holds no state but its links; whether the panel is up is asked of the overlay each
 * time.
 */
#include "shell/shell_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <array>

#include "log/tarnix_log.h"
#include "platform/selection/selection_source.h"
#include "shell/selection_query.h"
#include "shell/tarnix_url_route.h"

namespace tarnix::shell {

namespace {

void log(std::string_view text) {
    TarnixLog::event(TarnixLog::Logger::overlay, text);
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool startsWithShebang(const QByteArray& path) {
    // O_NONBLOCK keeps the open from hanging should the path name a FIFO by now, and O_NOCTTY
    // keeps a terminal device from becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    char head[2] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // An empty or one-byte file gives n < 2 and a failed read gives -1, so both count as no
    // script.
    return n == 2 && head[0] == '#' && head[1] == '!';
}

}  // namespace

// Goes from cheap to costly: file type and mode first, then the name, and the file's content last.
// stat follows symbolic links, so a link is judged by its target's type and mode.
bool launchesAProgram(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // The S_ISREG test must come before the mode test, because folders normally carry execute bits
    // too.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // One execute bit is enough, whoever it is for: 0755 and 0610 both answer yes, while 0644 goes
    // on to the endings.
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
    static constexpr std::array kEndings = {
        ".desktop", ".appimage", ".sh",  ".bash", ".zsh", ".ksh", ".csh", ".fish", ".py",
        ".pl",      ".rb",       ".run", ".jar",  ".exe", ".bat", ".cmd", ".com",  ".command"};
    // Lowercased for the comparison alone, so "Thing.AppImage" matches ".appimage"; the file is
    // still opened under its own spelling in native.
    const QString lower = path.toLower();
    for (const char* ending : kEndings)
        if (lower.endsWith(QLatin1String(ending))) return true;
    return startsWithShebang(native);
}

bool isURLArgument(const QString& argument) {
    if (argument.startsWith(u"tarnix:", Qt::CaseInsensitive) ||
        argument.startsWith(u"file:", Qt::CaseInsensitive))
        return true;
    const qsizetype separator = argument.indexOf(u"://");
    // Below 1 covers both -1 (no "://" at all) and 0 (nothing before it). It also stops an empty
    // argument before argument[0] is read.
    if (separator < 1 || !isAsciiLetter(argument[0])) return false;
    for (qsizetype i = 1; i < separator; ++i) {
        const QChar c = argument[i];
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-')
            return false;
    }
    return true;
}

QStringList absoluteArguments(const QStringList& arguments, const QString& cwd) {
    QStringList out;
    bool files = false;
    for (const QString& a : arguments) {
        if (a.startsWith(u"--")) {
            // Any option sets this anew, so a run of search files ends at the next "--" argument.
            files = a == u"--search-files";
            out.push_back(a);
            continue;
        }
        // An empty argument must stay empty, since resolving it would yield cwd itself. Within a
        // "--search-files" run the URL test is skipped, so what looks like a URL there is resolved
        // as a file.
        if (a.isEmpty() || (!files && isURLArgument(a))) {
            out.push_back(a);
            continue;
        }
        QString path = a;
        if (a.startsWith(u"file:", Qt::CaseInsensitive)) {
            const QUrl url(a);
            if (url.isLocalFile()) path = url.toLocalFile();
        }
        // With cwd "/home/ann/work", "../b c.md" becomes "/home/ann/work/../b c.md" and then
        // "/home/ann/b c.md". A path that is already absolute does not depend on cwd.
        out.push_back(QDir::cleanPath(QDir(cwd).absoluteFilePath(path)));
    }
    return out;
}

// The pointers in links are borrowed and never deleted here, so what they point to must outlive
// this object.
ShellActions::ShellActions(Links links) : links_(std::move(links)) {}

void ShellActions::beep() {
    if (links_.beep) links_.beep();
}

void ShellActions::showQuery(const QString& query) {
    if (links_.overlay == nullptr) {
        log("no search panel for a handed-in search");
        return;
    }
    links_.overlay->show(query);
}

void ShellActions::toggle(std::uint32_t timestamp) {
    if (links_.overlay == nullptr) {
        log("no search panel to toggle");
        return;
    }
    if (links_.overlay->isVisible())
        links_.overlay->dismiss(true, true);
    else
        links_.overlay->show(timestamp);
}

void ShellActions::showTarnix() {
    // The typed zero names the overload that takes a timestamp, beside the one that takes a query.
    if (links_.overlay != nullptr) links_.overlay->show(std::uint32_t{0});
}

void ShellActions::showSettings() {
    showSettingsTab(SettingsWindowLink::kGeneralTab);
}

void ShellActions::showIndexSettings() {
    showSettingsTab(SettingsWindowLink::kIndexTab);
}

void ShellActions::showAssistSettings() {
    showSettingsTab(SettingsWindowLink::kAssistTab);
}

void ShellActions::quit() {
    if (links_.quit) links_.quit();
}

void ShellActions::showSettingsTab(int tab) {
    if (links_.overlay != nullptr) {
        links_.overlay->dismiss(false, false);
        // dismiss can leave the panel up, so its effect is read back here; without this check the
        // settings window would open over a panel that stayed.
        if (links_.overlay->isVisible()) return;
    }
    if (links_.settingsWindow == nullptr) {
        log("no settings window");
        return;
    }
    links_.settingsWindow->show(tab);
}

// A returned string means failure and nullopt means the query was shown. Logging and beeping are
// left to the caller.
std::optional<std::string> ShellActions::searchText(const std::optional<QString>& text) {
    const std::optional<QString> query = SelectionQuery::fromServiceText(text);
    if (!query) return std::string(kTextUnreadable);
    showQuery(*query);
    return std::nullopt;
}

std::optional<std::string> ShellActions::searchFiles(std::span<const QUrl> files) {
    const std::optional<QString> query = SelectionQuery::fromFileURLs(files);
    if (!query) return std::string(kFilesUnreadable);
    showQuery(*query);
    return std::nullopt;
}

void ShellActions::searchSelection() {
    std::optional<QString> text;
    if (links_.selection != nullptr) {
        if (std::optional<std::string> primary = links_.selection->primaryText())
            text = QString::fromStdString(*primary);
    }
    // A missing selection source and a selection without text both arrive here as an empty
    // optional, so they share one failure path.
    if (std::optional<std::string> error = searchText(text)) {
        log(*error);
        beep();
    }
}

void ShellActions::searchFileManagerSelection() {
    std::optional<QString> query;
    if (links_.selection != nullptr) {
        if (std::optional<std::string> list = links_.selection->clipboardURIList()) {
            const std::vector<QUrl> urls = SelectionQuery::fileURLs(QString::fromStdString(*list));
            query = SelectionQuery::fromFileURLs(urls);
        }
    }
    // Reached with no query when there is no selection source, no list on the clipboard, or a list
    // from which no query can be made.
    if (!query) {
        beep();
        if (links_.notice) links_.notice(QString::fromUtf8(kNoCopiedFiles));
        return;
    }
    showQuery(*query);
}

void ShellActions::route(const QUrl& url) {
    const std::optional<TarnixURLRoute> route = TarnixURLRoute::parse(url, links_.home);
    if (!route) {
        // The URL goes through loggableURL first, because a query string can hold what the user
        // searched for.
        log("ignored url " + loggableURL(url).toStdString());
        return;
    }
    switch (route->kind) {
        case TarnixURLRoute::Kind::search:
            log("url search");
            showQuery(route->value);
            return;
        case TarnixURLRoute::Kind::open:
            log("url open");
            if (launchesAProgram(route->value)) {
                // Any program can hand Tarnix a URL: it must not be a way to
                // start one.
                log("url open refused for a file that would run as a program; revealing it "
                    "instead");
                // The return below does not depend on the revealer: without one the file is
                // neither revealed nor opened.
                if (links_.revealer != nullptr) links_.revealer->reveal(route->value);
                return;
            }
            // The null test comes first, so a missing panel and a failed open both end in the same
            // beep.
            if (links_.overlay == nullptr || !links_.overlay->open(route->value)) beep();
            return;
        case TarnixURLRoute::Kind::reveal:
            log("url reveal");
            if (links_.revealer != nullptr) links_.revealer->reveal(route->value);
            return;
        case TarnixURLRoute::Kind::settings:
            log("url settings");
            showSettings();
            return;
    }
}

namespace {

// A file handed in: a file URL, or a path (made absolute by absoluteArguments).
bool isFileArgument(const QString& argument) {
    if (argument.isEmpty() || argument.startsWith(u"--")) return false;
    // "file:" has to be tested by itself, since isURLArgument says yes to it as well as to schemes
    // that name no file.
    return argument.startsWith(u"file:", Qt::CaseInsensitive) || !isURLArgument(argument);
}

QUrl fileArgumentURL(const QString& argument) {
    // fromLocalFile treats the text as a plain path, so a "%" or "#" in a file name is kept as
    // part of the name.
    return argument.startsWith(u"file:", Qt::CaseInsensitive) ? QUrl(argument)
                                                              : QUrl::fromLocalFile(argument);
}

}  // namespace

void ShellActions::handleArguments(const QStringList& arguments) {
    // Another program of the user can hand over any list: what one list
    // makes the program do is bounded (a flood of "--toggle" kept it busy
    // for seconds).
    int steps = 0;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Counts before acting, so the eighth step still runs and the ninth stops the loop. With
        // 1000 toggles that happens at i = 8, and 992 are reported as ignored.
        if (++steps > kMaxStepsPerHandOver) {
            log("ignored " + std::to_string(arguments.size() - i) +
                " arguments past the limit of one hand-over");
            return;
        }
        const QString& a = arguments[i];
        if (a == u"--toggle") {
            toggle();
        } else if (a == u"--search-selection") {
            searchSelection();
        } else if (a == u"--search-files") {
            std::vector<QUrl> files;
            // Looks one ahead, so i rests on the last file taken and the outer ++i moves to the
            // next option. The whole run costs one step.
            while (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u"--")) {
                const QString& file = arguments[++i];
                // Files past kMaxFiles are still consumed; left in place, they would start a
                // search of their own.
                if (files.size() < SelectionQuery::kMaxFiles)
                    files.push_back(QUrl::fromLocalFile(file));
            }
            if (std::optional<std::string> error = searchFiles(files)) {
                log(*error);
                beep();
            }
        } else if (isFileArgument(a)) {
            // Files a file manager opened with Tarnix (the desktop entry's
            // %U passes file URLs or paths): one search for the run of them.
            std::vector<QUrl> files;
            // Stepping back lets the look-ahead loop take the current argument first. For the
            // first argument i becomes -1, which the signed index allows, and the loop surely runs
            // once because isFileArgument(a) already held.
            for (--i; i + 1 < arguments.size() && isFileArgument(arguments[i + 1]);) {
                QUrl file = fileArgumentURL(arguments[++i]);
                if (files.size() < SelectionQuery::kMaxFiles && file.isLocalFile() &&
                    file.host().isEmpty())
                    files.push_back(std::move(file));
            }
            if (std::optional<std::string> error = searchFiles(files)) {
                log(*error);
                beep();
            }
        } else if (a.startsWith(u"tarnix:", Qt::CaseInsensitive)) {
            route(QUrl(a));
        } else {
            log("ignored argument");
        }
    }
}

}  // namespace tarnix::shell
