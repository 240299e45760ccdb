#include "actions/file_action_menu.h"

#include "panel/panel_logic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/trash/trash.h"

namespace tarnix::actions::FileActionMenu {

namespace {

namespace fs = std::filesystem;

// An open descriptor, closed when it goes.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies a regular file's bytes and permission bits into a destination that
// must not exist yet. EEXIST means the name was taken meanwhile.
std::error_code copyFileExclusive(const std::string& from, const std::string& to) {
    Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return {errno, std::generic_category()};
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return {errno, std::generic_category()};
    Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777)};
    if (out.fd < 0) return {errno, std::generic_category()};
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::error_code ec(errno, std::generic_category());
            ::unlink(to.c_str());
            return ec;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                const std::error_code ec(errno, std::generic_category());
                ::unlink(to.c_str());
                return ec;
            }
            done += w;
        }
    }
    return {};
}

// Copies one item to a destination name that must be free; EEXIST when it
// is taken. A folder is created first (so the name is claimed) and then
// filled; a symbolic link is copied as a link.
std::error_code copyItem(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return {errno, std::generic_category()};
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(from, ec);
        if (ec) return ec;
        if (::symlink(target.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) return {errno, std::generic_category()};
        std::error_code ec;
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove_all(to, ignored);
        }
        return ec;
    }
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::not_supported);
    return copyFileExclusive(from, to);
}

}  // namespace

std::vector<QUrl> duplicate(const std::vector<QUrl>& urls, panel::ActionService& feedback) {
    std::vector<QUrl> made;
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        const std::string folder = info.absolutePath().toStdString();
        const std::string name = info.fileName().toStdString();
        std::error_code ec = std::make_error_code(std::errc::file_exists);
        std::string destination;
        // The first free name; a name taken between the test and the copy
        // moves on to the next number instead of replacing anything.
        for (unsigned n = 2; ec == std::errc::file_exists && n < 100000; ++n) {
            destination = folder + "/" + platform::numberedName(name, n);
            struct stat st {};
            if (::lstat(destination.c_str(), &st) == 0) continue;
            ec = copyItem(info.absoluteFilePath().toStdString(), destination);
        }
        if (ec) {
            feedback.showNotice(QStringLiteral("“%1” could not be duplicated: %2")
                                    .arg(info.fileName(), QString::fromStdString(ec.message())));
            continue;
        }
        made.push_back(QUrl::fromLocalFile(QString::fromStdString(destination)));
    }
    if (made.empty()) return made;
    if (feedback.filesDidChange) feedback.filesDidChange(made);
    feedback.showNotice(QStringLiteral("Duplicated %1 %2")
                            .arg(made.size())
                            .arg(made.size() == 1 ? QStringLiteral("item") : QStringLiteral("items")));
    return made;
}

QString shellQuoted(const QString& path) {
    const bool plain = std::all_of(path.begin(), path.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
               QStringView(u"_./@%+=:,-").contains(c);
    });
    if (plain) return path;
    QString inner = path;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString markdownLink(const QString& name, const QString& path, const std::optional<QString>& repoRoot) {
    // One rule for every Markdown link the program writes.
    return panel::PanelLogic::markdownLink(name, path, repoRoot);
}

QString quotedPaths(const std::vector<QUrl>& urls) {
    QStringList lines;
    for (const QUrl& url : urls) lines << shellQuoted(url.toLocalFile());
    return lines.join(QLatin1Char('\n'));
}

QString fileURLs(const std::vector<QUrl>& urls) {
    QStringList lines;
    for (const QUrl& url : urls) lines << QString::fromUtf8(url.toEncoded());
    return lines.join(QLatin1Char('\n'));
}

QString markdownLinks(const std::vector<QUrl>& urls, const std::optional<QString>& repoRoot) {
    QStringList lines;
    for (const QUrl& url : urls) lines << markdownLink(url.fileName(), url.toLocalFile(), repoRoot);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace tarnix::actions::FileActionMenu
