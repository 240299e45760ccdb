// PDFTextExtractor: the text the main program hands the indexing helper for
// a PDF it asked about. The first 500 pages at most, pages with text joined
// by one line feed, at most 2,097,152 UTF-16 code units and as many UTF-8
// bytes, never a character cut in half. A locked, unreadable, oversized or
// too slow document gives no text: the helper is told to skip it.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/pdf/pdf_document.h"

namespace tarnix::shell {

struct PDFTextExtractor {
    static constexpr std::int64_t kPageCap = 500;
    static constexpr std::int64_t kUtf16Cap = 0x200000;
    static constexpr std::int64_t kUtf8Cap = 0x200000;

    enum class Skip { locked, unopenable, tooLarge, timedOut };
    using Outcome = std::variant<std::string, Skip>;  // the text as UTF-8, or why not

    struct Stamp {
        std::int64_t mtimeNs = 0;
        std::uint64_t size = 0;
    };

    // What one extraction may spend.
    struct Limits {
        std::uint64_t maxFileBytes = 256u << 20;
        std::chrono::milliseconds timeLimit{30'000};
    };

    // Bytes at the start of a file that hold its "%PDF-" header.
    static constexpr std::size_t kHeaderWindow = 1024;

    // lstat (a final link is not followed); nothing when it fails.
    static std::optional<Stamp> stamp(const std::string& path);
    // Whether the first bytes of a file hold the header within kHeaderWindow.
    static bool hasHeader(std::string_view head);
    // Whole extraction of the file at `path` under `limits`: opened once,
    // never through a link, a regular file only, and read through that
    // opening alone; a file with no header is refused. `read` (when given) gets the stamp of what
    // was read, or of what stood at the path when it was no regular file: the answer is for exactly
    // that, whatever the path holds by then.
    static Outcome extractFile(const std::string& path, const Limits& limits,
                               std::optional<Stamp>* read = nullptr);
    // The page rules over an opened document; the deadline is checked
    // before each page.
    static Outcome extract(const platform::PdfPages& document, std::int64_t pageCap,
                           std::int64_t utf16Cap,
                           std::chrono::steady_clock::time_point deadline =
                               std::chrono::steady_clock::time_point::max());

    static QString prefixUTF16(const QString& text, std::int64_t maxUnits);
    static QString prefixUTF8(const QString& text, std::int64_t maxBytes);

    // The protocol answer: "TEXT <mtime> <size> <len> <path>\n" plus the
    // text, or "PDFSKIP <mtime> <size> <path>\n".
    static std::string answer(const std::string& path, const std::optional<Stamp>& stamp,
                              const Outcome& outcome);
};

}  // namespace tarnix::shell
