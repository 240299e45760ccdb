/*
 * Turns helper output and a growing log file into lines, status numbers and change messages.
 * `takeOutputLines` and `parseStatusReply` keep no state of their own, while `DeltaLogReader`
 * remembers a file offset between calls, so a call returns just the lines completed since the one
 * before. A malformed piece is skipped or repaired by itself and does not stop the rest from being
 * read.
 */
#include "supervisor/helper_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QStringDecoder>

#include <charconv>

#include "core/fsutil.h"

namespace tarnix::shell {
namespace {

// Takes digits only, so a sign or space gives nothing, and so does overflow: "4294967296" as a
// 32-bit number is refused rather than wrapped.
template <typename T>
std::optional<T> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool validUtf8(std::string_view bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Qt decodes when the result is converted to a QString, so the error flag means something only
    // after this statement.
    const QString text =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

}  // namespace

// Leaves an unfinished tail in the buffer for the next call: "a\nb" yields "a" and keeps "b".
// Decoding waits for the line feed, so a character split between two reads is not damaged; invalid
// bytes become replacement characters.
std::vector<std::string> takeOutputLines(std::string& buffer) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(QString::fromUtf8(buffer.data() + start, static_cast<qsizetype>(nl - start))
                            .toStdString());
    buffer.erase(0, start);
    return lines;
}

// A bad value leaves its field as it was: in "STATUS revision=7 files=x" only revision is set.
StatusReply parseStatusReply(std::string_view line) {
    StatusReply reply;
    bool first = true;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t space = line.find(' ', pos);
        const std::string_view piece =
            line.substr(pos, space == std::string_view::npos ? line.npos : space - pos);
        pos = space == std::string_view::npos ? line.size() : space + 1;
        if (piece.empty()) continue;
        if (std::exchange(first, false)) continue;  // "STATUS"
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == piece.size()) continue;
        const std::string_view key = piece.substr(0, eq);
        const std::string_view value = piece.substr(eq + 1);
        if (key == "revision") {
            if (auto v = decimal<std::uint64_t>(value)) reply.revision = v;
        } else if (key == "files") {
            if (auto v = decimal<std::uint32_t>(value)) reply.files = v;
        } else if (key == "pending") {
            if (auto v = decimal<std::uint32_t>(value)) reply.pending = v;
        }
    }
    return reply;
}

std::vector<std::string> DeltaLogReader::readNewLines() {
    std::vector<std::string> out;
    Fd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return out;
    struct stat st {};
    const std::uint64_t length =
        ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (length < offset_) {  // the writer started the file anew
        offset_ = 0;
        ++starts_;
    }
    if (length == offset_) return out;
    std::string bytes(length - offset_, '\0');
    const Result<std::size_t> got = preadAll(fd.get(), bytes, offset_);
    if (!got) return out;
    bytes.resize(*got);
    const std::size_t last = bytes.rfind('\n');
    if (last == std::string::npos) return out;  // a line still being written
    // Moves past the last line feed only: with "+/a\n-/b" the offset grows by 4, and "-/b" is read
    // again once finished.
    offset_ += last + 1;
    std::size_t start = 0;
    // The byte at `last` is a line feed, so the search below finds one on each pass.
    while (start <= last) {
        const std::size_t nl = bytes.find('\n', start);
        const std::string_view line(bytes.data() + start, nl - start);
        start = nl + 1;
        // One unreadable line costs only itself.
        if (line.size() < 2 || !validUtf8(line)) continue;
        if (line[0] == '+')
            out.push_back("CHANGED " + std::string(line.substr(1)));
        else if (line[0] == '-')
            out.push_back("REMOVED " + std::string(line.substr(1)));
    }
    return out;
}

}  // namespace tarnix::shell
