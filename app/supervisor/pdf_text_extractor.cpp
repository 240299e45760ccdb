#include "supervisor/pdf_text_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <span>

#include "core/fsutil.h"

namespace tarnix::shell {

std::optional<PDFTextExtractor::Stamp> PDFTextExtractor::stamp(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    Stamp s;
    const std::int64_t ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.mtimeNs = ns < 0 ? 0 : ns;
    s.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    return s;
}

bool PDFTextExtractor::hasHeader(std::string_view head) {
    return head.substr(0, std::min(head.size(), kHeaderWindow)).find("%PDF-") !=
           std::string_view::npos;
}

PDFTextExtractor::Outcome PDFTextExtractor::extractFile(const std::string& path,
                                                        const Limits& limits,
                                                        std::optional<Stamp>* read) {
    const auto deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    std::optional<Stamp> unused;
    std::optional<Stamp>& stamped = read ? *read : unused;
    // A path another program may swap between a file and a link: what is
    // read is what this opening holds, and the stamp is of it.
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0) {
        stamped = stamp(path);
        return Skip::unopenable;
    }
    const std::int64_t ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamped = Stamp{ns < 0 ? 0 : ns, st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size)};
    if (!S_ISREG(st.st_mode)) return Skip::unopenable;
    if (static_cast<std::uint64_t>(st.st_size) > limits.maxFileBytes) return Skip::tooLarge;
    // Without a header in its first kilobyte a file is no PDF, and poppler,
    // which reads on anyway, would rebuild a table of objects from every
    // byte of it: a core's worth of work for a file of zeros.
    std::array<char, kHeaderWindow> head{};
    const Result<std::size_t> got =
        preadAll(file.get(), std::span<char>(head.data(), head.size()), 0);
    if (!got || !hasHeader(std::string_view(head.data(), *got))) return Skip::unopenable;
    // The reader opens the file it is given by name: the name of this
    // opening, which no rename or link can change.
    std::unique_ptr<platform::PdfPages> doc =
        platform::openPdf("/proc/self/fd/" + std::to_string(file.get()));
    if (!doc) return Skip::unopenable;
    return extract(*doc, kPageCap, kUtf16Cap, deadline);
}

PDFTextExtractor::Outcome PDFTextExtractor::extract(
    const platform::PdfPages& document, std::int64_t pageCap, std::int64_t utf16Cap,
    std::chrono::steady_clock::time_point deadline) {
    if (document.locked()) return Skip::locked;
    const std::int64_t n =
        std::min<std::int64_t>(std::max<std::int64_t>(pageCap, 0), document.pageCount());
    const std::int64_t cap = std::max<std::int64_t>(utf16Cap, 0);
    QString text;
    std::int64_t utf8 = 0;  // UTF-8 length of text, kept alongside
    const auto append = [&](const QString& piece) {
        text += piece;
        utf8 += piece.toUtf8().size();
    };
    for (std::int64_t i = 0; i < n; ++i) {
        if (text.size() >= cap || utf8 > kUtf8Cap - 1) break;
        if (std::chrono::steady_clock::now() > deadline) return Skip::timedOut;
        const std::optional<QString> page = document.pageText(static_cast<int>(i));
        if (!page || page->isEmpty()) continue;
        if (!text.isEmpty()) {
            if (cap < text.size() + 1) break;
            append(QStringLiteral("\n"));
        }
        const std::int64_t room = cap - text.size();
        if (page->size() > room) {
            append(prefixUTF8(prefixUTF16(*page, room), kUtf8Cap - utf8));
            break;
        }
        const std::int64_t pageBytes = page->toUtf8().size();
        if (pageBytes > kUtf8Cap - utf8) {
            append(prefixUTF8(*page, kUtf8Cap - utf8));
            break;
        }
        text += *page;
        utf8 += pageBytes;
    }
    return text.toStdString();
}

QString PDFTextExtractor::prefixUTF16(const QString& text, std::int64_t maxUnits) {
    if (maxUnits <= 0) return {};
    if (maxUnits >= text.size()) return text;
    qsizetype units = static_cast<qsizetype>(maxUnits);
    if (text.at(units - 1).isHighSurrogate()) --units;
    return text.left(units);
}

QString PDFTextExtractor::prefixUTF8(const QString& text, std::int64_t maxBytes) {
    QByteArray bytes = text.toUtf8();
    const qsizetype keep = static_cast<qsizetype>(
        std::min<std::int64_t>(std::max<std::int64_t>(maxBytes, 0), bytes.size()));
    bytes.truncate(keep);
    // Drop the bytes of a character cut short: a trailing lead byte and its
    // continuation bytes that do not add up to a whole character.
    qsizetype end = bytes.size();
    qsizetype i = end;
    while (i > 0 && (static_cast<unsigned char>(bytes[i - 1]) & 0xC0) == 0x80 && end - i < 3) --i;
    if (i > 0) {
        const auto lead = static_cast<unsigned char>(bytes[i - 1]);
        const qsizetype need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (end - (i - 1) < need) bytes.truncate(i - 1);
    }
    return QString::fromUtf8(bytes);
}

std::string PDFTextExtractor::answer(const std::string& path, const std::optional<Stamp>& stamp,
                                     const Outcome& outcome) {
    const Stamp s = stamp.value_or(Stamp{});
    const std::string times = std::to_string(s.mtimeNs) + " " + std::to_string(s.size) + " ";
    if (const std::string* text = std::get_if<std::string>(&outcome))
        return "TEXT " + times + std::to_string(text->size()) + " " + path + "\n" + *text;
    return "PDFSKIP " + times + path + "\n";
}

}  // namespace tarnix::shell
