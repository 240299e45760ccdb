/*
 * Takes a message, cuts paths in it down to their last component, passes the text through a gate
 * that holds back repeats, and writes what comes out to standard error and, once a path is set, to
 * a capped file. Redaction runs first and outside the lock, so the gate counts and keeps redacted
 * text. gFileLogMutex guards both the gate and the current FileLog. FileLog has a mutex of its
 * own, taken second, so it also works alone.
 */
#include "log/tarnix_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/fsutil.h"
#include "settings/user_paths.h"

namespace tarnix::shell {

namespace {

// An optional tilde, then runs of a slash and anything but white space and
// quotes: a path runs from its first slash to the next blank or quote.
constexpr char16_t kPathPattern[] = u"(?:~)?(?:/[^\\s\"']+)+";

// Compiled once, on the first call; a function's static is initialised thread-safely, so several
// threads may arrive here together. A failed compile stays null for the life of the process, and
// callers must test for it.
const icu::RegexPattern* pathPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse{};
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(kPathPattern), 0, parse, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    return pattern.get();
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::mutex gFileLogMutex;
std::unique_ptr<FileLog> gFileLog;  // the file named by setFilePath
RepeatGate gRepeats;                // gFileLogMutex

}  // namespace

const char* TarnixLog::category(Logger logger) noexcept {
    switch (logger) {
        case Logger::overlay:
            return "overlay";
        case Logger::engine:
            return "engine";
        case Logger::open:
            return "open";
    }
    return "overlay";
}

// Copies the text between matches unchanged and puts the last component in place of each match. A
// match starts at the tilde or slash, not at the word: in "docs/readme.md" only "/readme.md"
// matches, which gives "docsreadme.md".
std::string TarnixLog::redactingPaths(std::string_view text) {
    if (text.find('/') == std::string_view::npos) return std::string(text);
    const icu::RegexPattern* pattern = pathPattern();
    if (pattern == nullptr) return std::string(text);
    // The matcher refers to this string without copying it, so it must outlive m. Match offsets
    // count UTF-16 units, so the cutting is done on input and not on the bytes of text.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString out;
    int32_t cursor = 0;
    bool matched = false;
    while (m->find(status) && U_SUCCESS(status)) {
        matched = true;
        const int32_t start = m->start(status);
        const int32_t end = m->end(status);
        out.append(input, cursor, start - cursor);
        const std::string path = utf8(input.tempSubStringBetween(start, end));
        const std::string_view last = settings::lastComponent(path);
        out.append(icu::UnicodeString::fromUTF8(last.empty() ? path : std::string(last)));
        cursor = end;
    }
    // Hands back the original bytes; a round trip through UTF-16 would replace malformed UTF-8.
    if (!matched) return std::string(text);
    out.append(input, cursor, input.length() - cursor);
    return utf8(out);
}

// Replaces an earlier FileLog under the lock, so event() cannot be appending to the old one while
// it is destroyed. The disk is first touched by the next append.
void TarnixLog::setFilePath(std::string path) {
    const std::lock_guard lock(gFileLogMutex);
    gFileLog = std::make_unique<FileLog>(std::move(path));
}

std::string TarnixLog::filePath() {
    const std::lock_guard lock(gFileLogMutex);
    return gFileLog ? gFileLog->path() : std::string();
}

void TarnixLog::event(Logger /*logger*/, std::string_view message) {
    const std::string text = redactingPaths(message);
    const std::lock_guard lock(gFileLogMutex);
    // The clock is read under the lock, so the gate sees times that never run backwards.
    for (const std::string& line : gRepeats.pass(text, RepeatGate::Clock::now())) {
        // One write, so lines of concurrent events do not interleave; the
        // text is data, never a format.
        const std::string console = "Tarnix: " + line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, console.data(), console.size());
        if (gFileLog) gFileLog->append(line);
    }
}

// Needs a count above kBurst: 1000 arrivals give "995 more times". The seconds run from the text's
// first line to now, not to its last arrival, and are cut to whole seconds.
std::string RepeatGate::summary(const std::string& text, const Seen& seen, Clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - seen.first);
    return text + " (" + std::to_string(seen.count - kBurst) + " more times in " +
           std::to_string(seconds.count()) + " s)";
}

std::vector<std::string> RepeatGate::pass(std::string_view text, Clock::time_point now) {
    std::vector<std::string> out;
    // Taken before anything is erased: once kMaxTexts texts are held, the loop empties the whole
    // map whatever their age, which bounds its size.
    const bool full = seen_.size() >= kMaxTexts;
    for (auto it = seen_.begin(); it != seen_.end();) {
        // No timer runs here; an ended minute is noticed by the next call, whatever its text. An
        // entry exactly 60 s old has ended.
        if (!full && now - it->second.first < kWindow) {
            ++it;
            continue;
        }
        if (it->second.count > kBurst) out.push_back(summary(it->first, it->second, now));
        it = seen_.erase(it);
    }
    // A text still in its minute keeps its start time and count; a new or just erased one starts
    // at 0 with a fresh minute.
    Seen& seen = seen_.try_emplace(std::string(text), Seen{now, 0}).first->second;
    if (++seen.count <= kBurst) out.emplace_back(text);
    return out;
}

FileLog::FileLog(std::string path, std::size_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {}

std::string FileLog::timestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // append() calls this before it takes its mutex, so the result goes to a local and not to the
    // static buffer that gmtime shares.
    gmtime_r(&now, &utc);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buf, n);
}

std::string FileLog::cappedLog(std::string_view existing, std::string_view line,
                               std::size_t maxBytes) {
    std::string joined;
    joined.reserve(existing.size() + line.size());
    joined.append(existing).append(line);
    if (maxBytes == 0 || joined.size() <= maxBytes) return joined;
    // Keeping half leaves room for many plain appends before the next rewrite. "aaaa\nbbbb\n" plus
    // "c\n" with a cap of 10 joins to 12 bytes; the last 5 are "bb\nc\n", and moving past the
    // broken line leaves "c\n".
    const std::size_t keep = std::min(std::max(maxBytes / 2, line.size()), joined.size());
    std::string_view kept = std::string_view(joined).substr(joined.size() - keep);
    if (keep < joined.size()) {
        const std::size_t lf = kept.find('\n');
        // If the only line feed is the last byte, the kept part is a single line, and skipping
        // past it would leave nothing.
        if (lf != std::string_view::npos && lf + 1 < kept.size()) kept.remove_prefix(lf + 1);
    }
    if (kept.size() > maxBytes) kept = kept.substr(kept.size() - maxBytes);
    return std::string(kept);
}

void FileLog::append(std::string_view message) {
    std::string line = timestamp();
    line.append(" ").append(message).append("\n");
    const std::lock_guard lock(mutex_);
    appendLocked(line);
}

// The caller holds mutex_. Opens the file anew for each line, then either appends or, past the
// cap, reads it all and replaces it. A path without a slash writes nothing.
void FileLog::appendLocked(const std::string& line) {
    const std::size_t slash = path_.rfind('/');
    if (slash == std::string::npos) return;
    // For a file directly under the root, slash is 0 and the folder must be "/", not an empty
    // string.
    const std::string dir = path_.substr(0, std::max<std::size_t>(slash, 1));
    const std::string name = path_.substr(slash + 1);
    if (!folderMade_) {
        (void)makeDirs(dir, 0700);
        // Set whatever makeDirs returned, so the folder is tried once per FileLog.
        folderMade_ = true;
    }
    // Read access serves the rewrite below, which reads the old text through this descriptor.
    // O_NOFOLLOW refuses a symbolic link as the last component.
    Fd fd(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size + line.size() <= maxBytes_) {
        (void)writeAll(fd.get(), line);
        return;
    }
    // Past the cap: the newest half is kept, written through a ".tmp" sibling.
    std::string existing(size, '\0');
    const auto got = preadAll(fd.get(), std::span<char>(existing.data(), existing.size()), 0);
    // A failed read leaves the file as it is; going on would replace the old lines with the new
    // one alone.
    if (!got) return;
    // A shorter read must not leave the zero padding in the rewritten file.
    existing.resize(*got);
    fd.reset();
    auto dirfd = openDir(dir);
    if (!dirfd) return;
    (void)writeFileAtomic(dirfd->get(), name, cappedLog(existing, line, maxBytes_), false);
}

}  // namespace tarnix::shell
