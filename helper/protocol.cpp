/*
 * Turns command lines into typed commands and answers them through a backend until the input ends,
 * QUIT arrives or a write fails. run reads a line into one reused buffer, serve parses it and
 * picks the reply, and serveText also consumes the raw bytes that follow a TEXT line. A command's
 * path is a view into that buffer, so it must be used before the next line is read. A failed read
 * ends the loop with success after a message on the error descriptor, while a failed reply is
 * returned as an error.
 */
#include "helper/protocol.h"

#include "core/fsutil.h"

#include <charconv>
#include <cstdio>
#include <new>
#include <optional>

namespace tarnix::helper {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimBlanks(std::string_view s) noexcept {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// The whole text must be one decimal number that fits T: "5x" leaves p short of end, "+5" and " 5"
// do not start a number, and "-5" is read for a signed T but refused for an unsigned one.
template <class T>
std::optional<T> number(std::string_view text) noexcept {
    T v{};
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
    return v;
}

// Splits off the field before the first space; false when there is no space.
bool field(std::string_view& rest, std::string_view& out) noexcept {
    const std::size_t sp = rest.find(' ');
    if (sp == std::string_view::npos) return false;
    out = rest.substr(0, sp);
    rest.remove_prefix(sp + 1);
    return true;
}

}  // namespace

Command parseCommand(std::string_view line) {
    using K = Command::Kind;
    Command c;
    // The trimmed copy serves the bare words alone. Paths are cut from the untrimmed line further
    // down, so that a name's trailing blanks survive.
    const std::string_view word = trimBlanks(line);
    if (word.empty()) return c;
    if (word == "STATUS") return c.kind = K::Status, c;
    if (word == "REMAP") return c.kind = K::Remap, c;
    if (word == "SCAN") return c.kind = K::Scan, c;
    if (word == "PING") return c.kind = K::Ping, c;
    if (word == "QUIT") return c.kind = K::Quit, c;

    // Commands with a path: the path is the rest of the line as sent.
    std::string_view rest = line.substr(line.find_first_not_of(kBlanks));
    // Leaves rest untouched when the prefix does not match, so the prefixes can be tried one after
    // another.
    const auto takePrefix = [&rest](std::string_view prefix) {
        if (rest.substr(0, prefix.size()) != prefix) return false;
        rest.remove_prefix(prefix.size());
        return true;
    };
    // Stays the answer when no prefix matches and for "CHANGED " with nothing after it.
    c.kind = K::Unknown;
    const bool changed = takePrefix("CHANGED ");
    if (changed || takePrefix("REMOVED ")) {
        if (rest.empty()) return c;
        c.kind = changed ? K::Changed : K::Removed;
        c.path = tarnix::trimSlashes(rest);
        return c;
    }
    if (takePrefix("PDFSKIP ")) {
        c.kind = K::BadPdfSkip;
        std::string_view mtime, size;
        // Takes the fields in order and leaves the path in rest, spaces included. "5 /no-size.pdf"
        // yields the field "5" and then finds no second space, so the line is bad.
        if (!field(rest, mtime) || !field(rest, size)) return c;
        const auto m = number<std::int64_t>(mtime);
        const auto s = number<std::uint64_t>(size);
        if (!m || !s || rest.empty()) return c;
        c.kind = K::PdfSkip;
        c.mtime_ns = *m;
        c.size = *s;
        c.path = tarnix::trimSlashes(rest);
        return c;
    }
    if (takePrefix("TEXT ")) {
        c.kind = K::BadText;
        std::string_view mtime, size, len;
        if (!field(rest, mtime) || !field(rest, size) || !field(rest, len)) return c;
        const auto m = number<std::int64_t>(mtime);
        const auto s = number<std::uint64_t>(size);
        const auto l = number<std::uint64_t>(len);
        // With an unreadable number there is no trustworthy length, so the kind stays BadText and
        // whatever follows is read as commands. An empty path still gives Text, because the length
        // is known and that many bytes must be consumed.
        if (!m || !s || !l) return c;
        c.kind = K::Text;
        c.mtime_ns = *m;
        c.size = *s;
        c.len = *l;
        c.path = rest.empty() ? rest : tarnix::trimSlashes(rest);  // empty: refused after the body
        return c;
    }
    return c;
}

void CommandLoop::diag(std::string_view prefix, Error e) {
    std::string text;
    text.append(prefix).append(errorName(e)).push_back('\n');
    (void)writeAll(errFd_, text);
}

Status CommandLoop::run() {
    std::string line;
    try {
        // Reserved before the first read, so a lack of memory for the buffer is reported before a
        // command is served.
        line.reserve(kCommandLineMax + 1);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    for (;;) {
        Result<InputReader::Line> got = in_.readLine(line, kCommandLineMax + 1);
        // A read failure counts as an orderly end: the message goes to the error descriptor and
        // the caller gets success.
        if (!got) {
            diag("tarnix-helper: stdin: ", got.error());
            return {};
        }
        switch (*got) {
            case InputReader::Line::End:
                return {};
            case InputReader::Line::TooLong: {
                // The rest of the line is dropped; the next line is a command again.
                diag("tarnix-helper: stdin: ", Error::StreamTooLong);
                Result<InputReader::Line> skipped = in_.skipLine();
                if (!skipped) {
                    diag("tarnix-helper: stdin: ", skipped.error());
                    return {};
                }
                if (Status s = out_.writeLine("ERROR line too long"); !s) return s;
                // The reply is written first, so an overlong line that also ends the input is
                // still answered.
                if (*skipped == InputReader::Line::End) return {};
                continue;
            }
            case InputReader::Line::Complete:
            case InputReader::Line::Last:
                break;
        }
        // A final line without its newline is served like the others, and the loop ends after it.
        const bool last = *got == InputReader::Line::Last;
        std::string_view text = line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        Result<Step> step = serve(text);
        if (!step) return step.error();
        if (*step == Step::End || last) return {};
    }
}

// An error from here means that a reply could not be written. Refusals and backend failures are
// ordinary replies and let the loop go on.
Result<CommandLoop::Step> CommandLoop::serve(std::string_view line) {
    using K = Command::Kind;
    const Command c = parseCommand(line);
    const auto reply = [this](std::string_view text) -> Result<Step> {
        if (Status s = out_.writeLine(text); !s) return s.error();
        return Step::Next;
    };
    switch (c.kind) {
        case K::Blank:
            return Step::Next;
        case K::Ping:
            return reply("PONG");
        case K::Quit:
            if (Status s = out_.writeLine("BYE"); !s) return s.error();
            return Step::End;
        case K::Status: {
            const StatusValues v = backend_.status();
            char buf[512];
            // The fixed text has 41 characters, the three 32-bit numbers at most 10 digits each
            // and the revision at most 20, so 91 characters at most fit the buffer and n is the
            // true length.
            const int n = std::snprintf(
                buf, sizeof buf, "STATUS files=%u pending=%u vectors=%u revision=%llu", v.files,
                v.pending, v.vectors, static_cast<unsigned long long>(v.revision));
            return reply(std::string_view(buf, static_cast<std::size_t>(n)));
        }
        case K::Remap: {
            if (Status s = backend_.remap(); !s)
                return reply("ERROR remap " + std::string(errorName(s.error())));
            return reply("OK remap");
        }
        case K::Scan:
            if (!backend_.contentOn()) return reply("ERROR content indexing is off");
            backend_.scan();
            return reply("OK scan requested");
        case K::Changed:
        case K::Removed: {
            if (!backend_.contentOn()) return reply("ERROR content indexing is off");
            const bool changed = c.kind == K::Changed;
            changed ? backend_.changed(c.path) : backend_.removed(c.path);
            return reply(changed ? "OK changed" : "OK removed");
        }
        case K::BadPdfSkip:
            return reply("ERROR pdfskip");
        case K::PdfSkip:
            // Tested before acceptsPdfAnswer: with content indexing off the answer is acknowledged
            // and dropped, not refused.
            if (!backend_.contentOn()) return reply("OK pdfskip");
            if (!backend_.acceptsPdfAnswer(c.path)) return reply("ERROR pdfskip");
            backend_.pdfSkip(c.path, c.mtime_ns, c.size);
            return reply("OK pdfskip");
        case K::BadText:
            return reply("ERROR text");
        case K::Text:
            return serveText(c);
        case K::Unknown:
            break;
    }
    return reply("ERROR unknown command");
}

Result<CommandLoop::Step> CommandLoop::serveText(const Command& c) {
    // The body follows the line whatever the answer: read it, or drop it.
    const auto dropBody = [this, &c](std::string_view answer) -> Result<Step> {
        // After a failed discard the position in the input is unknown, so the loop ends without a
        // reply rather than take body bytes for commands.
        if (Status s = in_.discard(c.len); !s) {
            diag("tarnix-helper: text: ", s.error());
            return Step::End;
        }
        if (Status s = out_.writeLine(answer); !s) return s.error();
        return Step::Next;
    };
    if (c.path.empty()) return dropBody("ERROR text");
    // Comes before the allocation, so a declared length can claim no more than 8,388,608 bytes;
    // exactly that many is accepted.
    if (c.len > kTextBodyMax) return dropBody("ERROR text too large");
    if (!backend_.contentOn()) return dropBody("OK text");
    if (!backend_.acceptsPdfAnswer(c.path)) return dropBody("ERROR text");

    std::string body;
    try {
        body.resize(static_cast<std::size_t>(c.len));
    } catch (const std::bad_alloc&) {
        diag("tarnix-helper: text: ", Error::OutOfMemory);
        // The body is still unread here, and going on would parse it as commands.
        return Step::End;
    }
    if (Status s = in_.readExact(body.data(), body.size()); !s) {
        diag("tarnix-helper: text: ", s.error());
        return Step::End;
    }
    // An empty or whitespace-only body is recorded as a skip, with the same path, time and size,
    // instead of as text.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
        backend_.pdfSkip(c.path, c.mtime_ns, c.size);
    } else {
        backend_.pdfText(c.path, c.mtime_ns, c.size, std::move(body));
    }
    if (Status s = out_.writeLine("OK text"); !s) return s.error();
    return Step::Next;
}

}  // namespace tarnix::helper
