#include "ignore/ignorefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/fsutil.h"
#include "core/log.h"

namespace tarnix::ignorefile {
namespace {

// ---- line syntax -------------------------------------------------------------

// Turns one line into a rule; false when the line holds none.
bool parseLine(std::string_view line, Rule& rule) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trailing spaces go, except one escaped by a backslash, which stays with
    // its backslash for the matcher to read as a literal space.
    while (!line.empty() && line.back() == ' ') {
        if (line.size() >= 2 && line[line.size() - 2] == '\\') break;
        line.remove_suffix(1);
    }
    if (line.empty() || line[0] == '#') return false;

    rule = Rule{};
    if (line[0] == '!') {
        rule.negated = true;
        line.remove_prefix(1);
        if (line.empty()) return false;
    } else if (line.size() >= 2 && line[0] == '\\' && (line[1] == '#' || line[1] == '!')) {
        line.remove_prefix(1);
    }
    if (line.back() == '/') {
        rule.dirOnly = true;
        while (!line.empty() && line.back() == '/') line.remove_suffix(1);
        if (line.empty()) return false;
    }
    if (line[0] == '/') {
        rule.anchored = true;
        line.remove_prefix(1);
    }
    if (line.find('/') != std::string_view::npos) rule.anchored = true;
    // "**/name" is the basename rule "name"; "**/a/b" stays whole.
    if (line.size() >= 3 && line.substr(0, 3) == "**/" &&
        line.substr(3).find('/') == std::string_view::npos) {
        line.remove_prefix(3);
        rule.anchored = false;
    }
    if (line.empty()) return false;
    rule.pattern.assign(line);
    rule.glob.compile(rule.pattern);
    return true;
}

}  // namespace

bool bracketMatches(std::string_view p, std::size_t i, unsigned char c, std::size_t& end) noexcept {
    std::size_t n = p.size();
    ++i;
    bool negate = false;
    if (i < n && (p[i] == '!' || p[i] == '^')) {
        negate = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    while (i < n) {
        if (p[i] == ']' && !first) {
            end = i + 1;
            return found != negate;
        }
        first = false;
        unsigned char lo;
        if (p[i] == '\\' && i + 1 < n) {
            lo = static_cast<unsigned char>(p[i + 1]);
            i += 2;
        } else {
            lo = static_cast<unsigned char>(p[i]);
            i += 1;
        }
        unsigned char hi = lo;
        // "a-z" is a range; a "-" right before the closing "]" is a member.
        if (i + 1 < n && p[i] == '-' && p[i + 1] != ']') {
            if (p[i + 1] == '\\' && i + 2 < n) {
                hi = static_cast<unsigned char>(p[i + 2]);
                i += 3;
            } else {
                hi = static_cast<unsigned char>(p[i + 1]);
                i += 2;
            }
        }
        if (c >= lo && c <= hi) found = true;
    }
    end = 0;
    return false;
}

// ---- RuleSet -----------------------------------------------------------------

tarnix::Status RuleSet::parse(std::string_view text) noexcept {
    try {
        while (true) {
            std::size_t nl = text.find('\n');
            std::string_view line = text.substr(0, nl);
            Rule rule;
            if (!line.empty() && parseLine(line, rule)) rules_.push_back(std::move(rule));
            if (nl == std::string_view::npos) break;
            text.remove_prefix(nl + 1);
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return {};
}

bool RuleSet::isIgnored(std::string_view rel, bool isDirectory) const noexcept {
    if (rel.empty()) return false;
    std::size_t slash = rel.rfind('/');
    std::string_view base = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    bool ignored = false;
    std::uint64_t spent = 0;
    for (const Rule& r : rules_) {
        if (r.dirOnly && !isDirectory) continue;
        if (spent >= kSetBudget) break;
        if (r.glob.matches(r.anchored ? rel : base, spent)) ignored = !r.negated;
    }
    return ignored;
}

// ---- reading rule files --------------------------------------------------------

namespace {

thread_local char absent_hint[tarnix::kPathMax];
thread_local std::size_t absent_hint_len = 0;

tarnix::Result<std::string> readOpen(int dirfd, std::string_view name, std::string_view shown) {
    char cpath[tarnix::kPathMax + 1];
    if (name.size() >= sizeof cpath) return tarnix::Error::NameTooLong;
    std::memcpy(cpath, name.data(), name.size());
    cpath[name.size()] = '\0';

    auto notRegular = [&]() -> tarnix::Result<std::string> {
        tlog::warn("ignore file ", tlog::Path{shown}, " is not a regular file; treated as empty");
        return std::string();
    };

    // A FIFO, socket or device under a rule file's name (or a link to one) must
    // never stall the thread: look before opening, open non-blocking, and check
    // the opened file again. Links to regular files are followed, as users keep
    // their ignore files in dotfile folders.
    struct stat pre {};
    if (::fstatat(dirfd, cpath, &pre, 0) != 0) {
        int e = errno;
        if (e == ELOOP) return notRegular();
        return tarnix::errorFromErrno(e);
    }
    if (S_ISDIR(pre.st_mode)) return tarnix::Error::IsDir;
    if (!S_ISREG(pre.st_mode)) return notRegular();
    int fd = ::openat(dirfd, cpath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == ELOOP || e == ENXIO || e == ENODEV) return notRegular();
        if (e == EISDIR) return tarnix::Error::IsDir;
        return tarnix::errorFromErrno(e);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return tarnix::errorFromErrno(errno);
    if (S_ISDIR(st.st_mode)) return tarnix::Error::IsDir;
    if (!S_ISREG(st.st_mode)) return notRegular();
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        return tarnix::Error::FileTooBig;
    }

    // Room for the size the file has, and one byte more, which tells a file
    // that grew since; such a file gets more room, up to one byte past the
    // cap. (A buffer of the cap for every file would be a megabyte cleared
    // and given back for each of the thousands of repositories a walk meets.)
    std::string text;
    std::size_t got = 0;
    try {
        text.resize(static_cast<std::size_t>(st.st_size) + 1);
        for (;;) {
            if (got == text.size()) {
                if (text.size() > kMaxFileBytes) break;
                text.resize(std::min(text.size() * 2, kMaxFileBytes + 1));
            }
            ssize_t r = ::read(fd, text.data() + got, text.size() - got);
            if (r < 0) {
                if (errno == EINTR) continue;
                if (errno == EISDIR) return tarnix::Error::IsDir;
                return tarnix::errorFromErrno(errno);
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    if (got > kMaxFileBytes) return tarnix::Error::FileTooBig;
    text.resize(got);
    return text;
}

}  // namespace

tarnix::Result<std::string> readRuleFile(std::string_view path) noexcept {
    return readOpen(AT_FDCWD, path, path);
}

tarnix::Result<std::string> readRuleFileAt(int dirfd, std::string_view name,
                                           std::string_view shownPath) noexcept {
    return readOpen(dirfd, name, shownPath);
}

void setAbsentHint(std::string_view path) noexcept {
    if (path.size() > tarnix::kPathMax) {
        absent_hint_len = 0;
        return;
    }
    std::memcpy(absent_hint, path.data(), path.size());
    absent_hint_len = path.size();
}

tarnix::Status RuleSet::loadFile(std::string_view path) noexcept {
    if (absent_hint_len != 0) {
        bool same = std::string_view(absent_hint, absent_hint_len) == path;
        absent_hint_len = 0;
        if (same) return {};
    }
    auto text = readRuleFile(path);
    if (!text) {
        switch (text.error()) {
            case tarnix::Error::AccessDenied:
            case tarnix::Error::FileNotFound:
            case tarnix::Error::NotDir:
            case tarnix::Error::IsDir:
                return {};
            default:
                return text.error();
        }
    }
    return parse(*text);
}

bool isGitGeneratedDir(std::string_view name) noexcept {
    return name == ".venv" || name == "venv" || name == "dist" || name == ".next" ||
           name == "coverage";
}

}  // namespace tarnix::ignorefile
