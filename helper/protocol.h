// The line protocol the helper serves after READY: commands on standard
// input, one reply line each on standard output, diagnostics on standard
// error only.
//
//   command                                   reply
//   STATUS                                    STATUS files=<n> pending=<n> vectors=<n> revision=<n>
//   REMAP                                     OK remap | ERROR remap <error>
//   CHANGED <path>                            OK changed
//   REMOVED <path>                            OK removed
//   TEXT <mtime_ns> <size> <len> <path>       OK text | ERROR text | ERROR text too large
//     followed by exactly <len> raw bytes
//   PDFSKIP <mtime_ns> <size> <path>          OK pdfskip | ERROR pdfskip
//   SCAN                                      OK scan requested
//   PING                                      PONG
//   QUIT                                      BYE, then the helper ends
//   anything else                             ERROR unknown command
// Without content indexing CHANGED, REMOVED and SCAN answer "ERROR content
// indexing is off"; TEXT and PDFSKIP are answered and their data dropped.
// Unasked the helper writes "READY" once and "PDF <path>" requests.
//
// A command line holds at most 65,535 bytes before its newline; a longer one
// is answered "ERROR line too long" and the loop goes on with the next line.
// The line feed and one carriage return before it end a line; paths are the
// rest of the line byte for byte (trailing "/" removed, at least one byte
// kept), so a name ending in a space or tab stays that name. A blank line
// gets no reply. TEXT and PDFSKIP are accepted only for a PDF the helper
// asked for whose body the policy lets it store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "helper/io.h"

namespace tarnix::helper {

inline constexpr std::size_t kCommandLineMax = 65'535;
inline constexpr std::uint64_t kTextBodyMax = 8u << 20;

struct Command {
    enum class Kind {
        Blank,
        Status,
        Remap,
        Changed,
        Removed,
        Text,
        PdfSkip,
        Scan,
        Ping,
        Quit,
        Unknown,
        BadText,  // a TEXT line whose fields cannot be read: no body follows
        BadPdfSkip,
    };
    Kind kind = Kind::Blank;
    std::string_view path;  // Changed, Removed, Text, PdfSkip: into the line
    std::int64_t mtime_ns = 0;
    std::uint64_t size = 0;
    std::uint64_t len = 0;  // Text: body bytes that follow the line
};

// Reads one command line (line feed and one carriage return already removed).
Command parseCommand(std::string_view line);

struct StatusValues {
    std::uint32_t files = 0;
    std::uint32_t pending = 0;
    std::uint32_t vectors = 0;
    std::uint64_t revision = 0;
};

// What the command loop asks of the engine and its content indexer.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual bool contentOn() const = 0;
    virtual StatusValues status() = 0;
    virtual Status remap() = 0;
    // Content indexing on; `path` has no trailing "/".
    virtual void changed(std::string_view path) = 0;
    virtual void removed(std::string_view path) = 0;
    // Whether the helper asked for this PDF's text and may store its body.
    virtual bool acceptsPdfAnswer(std::string_view path) = 0;
    virtual void pdfText(std::string_view path, std::int64_t mtimeNs, std::uint64_t size,
                         std::string body) = 0;
    virtual void pdfSkip(std::string_view path, std::int64_t mtimeNs, std::uint64_t size) = 0;
    virtual void scan() = 0;
};

// Serves commands until QUIT or the end of input. Returns success for every
// orderly end (QUIT, end of input, an input failure or a TEXT body cut
// short, each after its message on standard error) and the error of a failed
// write to the output (BrokenPipe when the main program has gone).
class CommandLoop {
  public:
    CommandLoop(InputReader& in, Output& out, Backend& backend, int errFd)
        : in_(in), out_(out), backend_(backend), errFd_(errFd) {}
    Status run();

  private:
    enum class Step { Next, End };
    Result<Step> serve(std::string_view line);
    Result<Step> serveText(const Command& c);
    void diag(std::string_view prefix, Error e);

    InputReader& in_;
    Output& out_;
    Backend& backend_;
    int errFd_;
};

}  // namespace tarnix::helper
