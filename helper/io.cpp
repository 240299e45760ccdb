/*
 * Moves bytes between the helper and its descriptors: buffered reads of lines and counted bodies
 * on one side, complete writes on the other. All the read methods draw on fill and advance the
 * same position, so lines and raw bytes can be mixed in any order. Output takes its lock once per
 * write call.
 */
#include "helper/io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fsutil.h"

namespace tarnix::helper {

// Reads only when the buffer is used up, so callers may call it before each step. An interrupted
// read is retried, and at the end of input the position stays unchanged.
Result<bool> InputReader::fill() {
    if (pos_ < len_) return true;
    for (;;) {
        const ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n > 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errorFromErrno(errno);
    }
}

Result<InputReader::Line> InputReader::readLine(std::string& out, std::size_t limit) {
    out.clear();
    for (;;) {
        Result<bool> more = fill();
        if (!more) return more.error();
        if (!*more) return out.empty() ? Line::End : Line::Last;
        const char* start = buf_ + pos_;
        std::size_t avail = len_ - pos_;
        // Cannot wrap around: reaching the limit returns TooLong below, so out is shorter than
        // limit on each later pass.
        const std::size_t room = limit - out.size();
        // The newline must fall within the limit. With limit 5, "hell\n" is Complete, but
        // "hello\n" gives TooLong after five bytes and leaves its newline unread, for skipLine to
        // consume.
        const bool capped = avail >= room;
        if (capped) avail = room;
        if (const void* nl = std::memchr(start, '\n', avail)) {
            const std::size_t take = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
            out.append(start, take);
            pos_ += take + 1;
            return Line::Complete;
        }
        out.append(start, avail);
        pos_ += avail;
        if (capped) return Line::TooLong;
    }
}

Result<InputReader::Line> InputReader::skipLine() {
    for (;;) {
        Result<bool> more = fill();
        if (!more) return more.error();
        if (!*more) return Line::End;
        const char* start = buf_ + pos_;
        if (const void* nl = std::memchr(start, '\n', len_ - pos_)) {
            pos_ += static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
            return Line::Complete;
        }
        pos_ = len_;
    }
}

// Bytes left in the buffer by an earlier readLine come first. If the input ends early, out already
// holds the part that arrived.
Status InputReader::readExact(char* out, std::size_t n) {
    while (n > 0) {
        Result<bool> more = fill();
        if (!more) return more.error();
        if (!*more) return Error::EndOfStream;
        const std::size_t take = std::min(n, len_ - pos_);
        std::memcpy(out, buf_ + pos_, take);
        pos_ += take;
        out += take;
        n -= take;
    }
    return {};
}

Status InputReader::discard(std::uint64_t n) {
    while (n > 0) {
        Result<bool> more = fill();
        if (!more) return more.error();
        if (!*more) return Error::EndOfStream;
        // The minimum is taken in 64 bits, so a huge n is not cut short where size_t is narrower;
        // the result never exceeds the buffer.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, len_ - pos_));
        pos_ += take;
        n -= take;
    }
    return {};
}

Status Output::write(std::string_view bytes) {
    std::lock_guard lk(lock_);
    return writeAll(fd_, bytes);
}

Status Output::writeLine(std::string_view line) {
    // The line and its newline are joined before the lock is taken, so no other writer can get
    // between them, and a failed allocation leaves nothing half written.
    std::string whole;
    try {
        whole.reserve(line.size() + 1);
        whole.append(line);
        whole.push_back('\n');
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return write(whole);
}

Output& standardOutput() noexcept {
    static Output out(STDOUT_FILENO);
    return out;
}

void writeStderr(std::string_view text) noexcept {
    (void)writeAll(STDERR_FILENO, text);
}

}  // namespace tarnix::helper
