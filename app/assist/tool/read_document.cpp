#include "assist/tool/read_document.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#include <variant>

#include "assist/reading/text_decoding.h"
#include "assist/reading/text_document_loader.h"
#include "platform/ocr/text_recognizer.h"
#include "preview/core/regular_file.h"

namespace tarnix::assist::tool {
namespace {

// The most a file standing for typed or pasted text may hold.
constexpr qsizetype kTextLimit = 64 * 1024 * 1024;
// A UTF-16 unit takes at most three bytes of a text file (UTF-8); four a
// unit hold every file within a tool's limit, a byte-order mark included.
constexpr qsizetype kBytesPerCharacter = 4;

std::optional<AssistSource> read(const QString& path, QTextStream& err, bool* refused,
                                 const std::optional<ToolLimit>& limit) {
    if (refused) *refused = false;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        err << "cannot read " << path << ": No such file or directory\n";
        return std::nullopt;
    }
    platform::ocr::TesseractRecognizer recognizer;
    platform::ocr::RecognitionPool pool;
    platform::ocr::PooledRecognizer reading(recognizer, pool);
    TextDocumentLoader::Options options;
    options.cancellation = ReadCancellation::make();
    // The loader reads one byte past its limit, so a longer file shows.
    if (limit)
        options.readLimit = std::max(options.readLimit, kBytesPerCharacter * limit->characters);
    const SourceRead read = TextDocumentLoader::loadSync(path, reading, options);
    if (const auto* source = std::get_if<AssistSource>(&read)) {
        if (limit && (source->truncated || source->text.size() > limit->characters)) {
            err << "refused " << path << ": more than "
                << QLocale(QLocale::English).toString(qlonglong(limit->characters))
                << " characters, the most " << limit->tool << " takes\n";
            if (refused) *refused = true;
            return std::nullopt;
        }
        if (source->truncated)
            err << "note: " << path << ": " << source->coverageNote().value_or(QString()) << "\n";
        return *source;
    }
    const auto* error = std::get_if<AssistError>(&read);
    err << "refused " << path << ": " << (error ? error->message : readCancelledText()) << "\n";
    if (refused) *refused = true;
    return std::nullopt;
}

}  // namespace

std::optional<AssistSource> readDocument(const QString& path, QTextStream& err, bool* refused) {
    return read(path, err, refused, std::nullopt);
}

std::optional<AssistSource> readDocument(const QString& path, QTextStream& err,
                                         const ToolLimit& limit, bool* refused) {
    return read(path, err, refused, limit);
}

std::optional<QString> readText(const QString& path, QTextStream& err) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty()) {
        err << "cannot read " << path << ": No such file or directory\n";
        return std::nullopt;
    }
    // Regular files only, opened without blocking, so a FIFO cannot hang
    // the program; a bound as the loader keeps one.
    preview::readers::RegularFile file(resolved);
    const std::optional<QByteArray> bytes =
        file.ok() ? file.read(std::uint64_t(kTextLimit) + 1) : std::nullopt;
    if (!bytes) {
        err << "cannot read " << path << ": "
            << (file.ok() || file.error() != preview::ReadError::notRegular
                    ? qt_error_string(file.errnoValue())
                    : u"not a regular file"_qs)
            << "\n";
        return std::nullopt;
    }
    if (bytes->size() > kTextLimit) {
        err << "cannot read " << path << ": larger than " << kTextLimit / (1024 * 1024) << " MiB\n";
        return std::nullopt;
    }
    std::optional<QString> text = TextDecoding::decode(*bytes, false);
    if (!text) err << "cannot read " << path << ": not readable as text\n";
    return text;
}

}  // namespace tarnix::assist::tool
