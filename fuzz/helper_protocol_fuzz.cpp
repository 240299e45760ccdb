// The helper's line protocol on arbitrary bytes, both halves. The helper's
// command loop on an input stream (cut and overlong lines, TEXT bodies of
// any announced length, every command with any fields): it must never crash
// or hang, answers each command line with one line of the protocol's own,
// hands the engine only paths of the line without a trailing "/" and bodies
// no longer than announced and allowed, and ends in order however the input
// ends. The main program's reading of the helper's output (cut anywhere),
// its status replies and the engine's change log: whole lines of UTF-8, the
// same however the output is cut, only the numbers a reply states, and only
// CHANGED and REMOVED lines, each line of the log read once.
#include <QByteArrayView>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/fsutil.h"
#include "fuzz_scratch.h"
#include "helper/protocol.h"
#include "supervisor/helper_protocol.h"

using namespace tarnix::helper;
using tarnix::Fd;
using tarnix::Status;
using tarnix::fuzz::require;

namespace {

class CheckingBackend final : public Backend {
  public:
    explicit CheckingBackend(bool content) : content_(content) {}
    bool contentOn() const override { return content_; }
    StatusValues status() override { return {1, 2, 3, 4}; }
    Status remap() override { return {}; }
    void changed(std::string_view p) override { path(p); }
    void removed(std::string_view p) override { path(p); }
    bool acceptsPdfAnswer(std::string_view p) override { return p.ends_with(".pdf"); }
    void pdfText(std::string_view p, std::int64_t, std::uint64_t, std::string body) override {
        require(content_ && p.ends_with(".pdf"));
        require(body.size() <= kTextBodyMax);
        path(p);
    }
    void pdfSkip(std::string_view p, std::int64_t, std::uint64_t) override {
        require(content_ && p.ends_with(".pdf"));
        path(p);
    }
    void scan() override { require(content_); }

  private:
    void path(std::string_view p) {
        require(content_);
        require(!p.empty() && p.size() <= kCommandLineMax);
        require(p.find('\n') == std::string_view::npos);
        require(p == "/" || !p.ends_with('/'));
    }
    bool content_;
};

Fd memFile(std::string_view bytes) {
    Fd fd(::memfd_create("helper-protocol-fuzz", MFD_CLOEXEC));
    require(bool(fd));
    require(tarnix::writeAll(fd.get(), bytes).ok());
    require(::lseek(fd.get(), 0, SEEK_SET) == 0);
    return fd;
}

std::string contents(int fd) {
    std::string out;
    char buf[4096];
    require(::lseek(fd, 0, SEEK_SET) == 0);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    return out;
}

bool isReply(std::string_view line) {
    static constexpr std::string_view kReplies[] = {
        "PONG",
        "BYE",
        "OK remap",
        "OK changed",
        "OK removed",
        "OK scan requested",
        "OK pdfskip",
        "ERROR pdfskip",
        "OK text",
        "ERROR text",
        "ERROR text too large",
        "ERROR unknown command",
        "ERROR line too long",
        "ERROR content indexing is off",
        "STATUS files=1 pending=2 vectors=3 revision=4"};
    for (std::string_view r : kReplies)
        if (line == r) return true;
    return false;
}

// The bytes as the helper's output, cut into pieces as the pipe hands them
// over, and as the engine's change log, written in two goes.
void readReplies(std::string_view output, unsigned cut) {
    std::string buffer;
    std::vector<std::string> lines;
    for (std::string_view rest = output; !rest.empty();) {
        cut = cut * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(1 + (cut >> 16) % 61, rest.size());
        buffer.append(rest.substr(0, piece));
        rest.remove_prefix(piece);
        for (std::string& line : tarnix::shell::takeOutputLines(buffer)) {
            require(line.find('\n') == std::string::npos);
            require(QByteArrayView(line.data(), qsizetype(line.size())).isValidUtf8());
            const tarnix::shell::StatusReply status = tarnix::shell::parseStatusReply(line);
            if (status.files || status.pending || status.revision)
                require(line.find('=') != std::string::npos);
            lines.push_back(std::move(line));
        }
        require(buffer.find('\n') == std::string::npos);
    }
    std::string whole(output);
    require(tarnix::shell::takeOutputLines(whole) == lines);

    const std::string folder = tarnix::fuzz::freshScratchFolder("index");
    const std::string log = folder + "/content-delta.log";
    tarnix::shell::DeltaLogReader reader(log);
    const std::size_t half = output.size() / 2;
    std::size_t read = 0;
    for (const std::size_t end : {half, output.size()}) {
        tarnix::fuzz::writeFileAt(
            log, std::span(reinterpret_cast<const std::uint8_t*>(output.data()), end));
        for (const std::string& line : reader.readNewLines()) {
            require(line.starts_with("CHANGED ") || line.starts_with("REMOVED "));
            ++read;
        }
        require(reader.offset() <= end);
        require(reader.readNewLines().empty());
    }
    std::size_t lineEnds = 0;
    for (const char c : output) lineEnds += c == '\n';
    require(read <= lineEnds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool content = data[0] & 1;
    const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);
    Fd in = memFile(script);
    Fd out = memFile("");
    Fd err = memFile("");
    CheckingBackend backend(content);
    InputReader reader(in.get());
    Output output(out.get());
    require(CommandLoop(reader, output, backend, err.get()).run().ok());

    // One reply a line at most, each one of the protocol's.
    const std::string written = contents(out.get());
    std::string_view replies = written;
    std::size_t lines = 0;
    for (char c : script) lines += c == '\n';
    std::size_t count = 0;
    while (!replies.empty()) {
        const std::size_t end = replies.find('\n');
        require(end != std::string_view::npos);
        require(isReply(replies.substr(0, end)));
        replies.remove_prefix(end + 1);
        ++count;
    }
    require(count <= lines + 1);

    readReplies(script, data[0]);
    return 0;
}
