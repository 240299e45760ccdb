#include "actions/file_action_menu.h"

#include "panel/panel_logic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// Gives `to` the user attributes of `from` (tags among them); a file
// system without them copies nothing and is no failure.
std::error_code copyUserAttributes(int from, int to) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return {};
    std::string names(std::size_t(size), '\0');
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got < 0) return {};
    names.resize(std::size_t(got));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.rfind("user.", 0) != 0) continue;
        const ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0) continue;
        std::string value(std::size_t(length), '\0');
        const ssize_t read = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (read < 0) continue;
        if (::fsetxattr(to, name.c_str(), value.data(), std::size_t(read), 0) != 0 &&
            errno != ENOTSUP)
            return {errno, std::generic_category()};
    }
    return {};
}

// What a copy keeps of its source once its contents are in: the user
// attributes, then the mode (a read-only folder is filled before it becomes
// read-only), then the times.
std::error_code applyMetadata(int from, int to, const struct stat& st) {
    if (std::error_code ec = copyUserAttributes(from, to)) return ec;
    if (::fchmod(to, st.st_mode & 07777) != 0) return {errno, std::generic_category()};
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(to, times) != 0) return {errno, std::generic_category()};
    return {};
}

// Copies a regular file's bytes into a destination that must not exist yet
// (EEXIST means the name was taken meanwhile), then its metadata.
std::error_code copyFileExclusive(const std::string& from, const std::string& to) {
    Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (in.fd < 0) return {errno, std::generic_category()};
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return {errno, std::generic_category()};
    Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return {errno, std::generic_category()};
    const auto fail = [&to](int error) {
        ::unlink(to.c_str());
        return std::error_code(error, std::generic_category());
    };
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail(errno);
            done += w;
        }
    }
    if (std::error_code ec = applyMetadata(in.fd, out.fd, st)) {
        ::unlink(to.c_str());
        return ec;
    }
    return {};
}

std::error_code copyInto(const std::string& from, const std::string& to);

// A folder is made writable for us first, filled, and then given the
// source's attributes, mode and times.
std::error_code copyFolder(const std::string& from, const std::string& to) {
    Fd in{::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)};
    if (in.fd < 0) return {errno, std::generic_category()};
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return {errno, std::generic_category()};
    if (::mkdir(to.c_str(), 0700) != 0) return {errno, std::generic_category()};
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        ec = copyInto(from + "/" + name, to + "/" + name);
    }
    if (ec) return ec;
    Fd out{::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)};
    if (out.fd < 0) return {errno, std::generic_category()};
    return applyMetadata(in.fd, out.fd, st);
}

// One item of any kind at a free destination; a symbolic link is copied as
// a link (with its own times).
std::error_code copyInto(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return {errno, std::generic_category()};
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(from, ec);
        if (ec) return ec;
        if (::symlink(target.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return {};
    }
    if (S_ISDIR(st.st_mode)) return copyFolder(from, to);
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::not_supported);
    return copyFileExclusive(from, to);
}

// Removes a partial copy, read-only folders included.
void removeCopy(const std::string& path) {
    std::error_code ec;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path, ec);
}

// Copies one item to a destination name that must be free; EEXIST when it
// is taken. Contents first, then the source's mode, times and user
// attributes; a failure leaves no partial copy.
std::error_code copyItem(const std::string& from, const std::string& to) {
    const std::error_code ec = copyInto(from, to);
    if (ec && ec != std::errc::file_exists) removeCopy(to);
    return ec;
}

}  // namespace

std::vector<QUrl> duplicate(const std::vector<QUrl>& urls,
                            const std::function<void(const QString&)>& notice) {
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
            notice(QStringLiteral("“%1” could not be duplicated: %2")
                       .arg(info.fileName(), QString::fromStdString(ec.message())));
            continue;
        }
        made.push_back(QUrl::fromLocalFile(QString::fromStdString(destination)));
    }
    if (made.empty()) return made;
    notice(QStringLiteral("Duplicated %1 %2")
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

QString markdownLink(const QString& name, const QString& path,
                     const std::optional<QString>& repoRoot) {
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
