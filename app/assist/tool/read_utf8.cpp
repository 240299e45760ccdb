/*
 * Turns a path into plain text or into a document source. The document route sends names ending in
 * .pdf to the PDF reader and builds a source by hand from any other file's text.
 */
#include "assist/tool/read_utf8.h"

#include <QFile>
#include <QFileInfo>

#include <variant>

#include "assist/reading/pdf_reader.h"

namespace tarnix::assist::tool {

std::optional<QString> readUtf8(const QString& path, QTextStream& err) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "cannot read " << path << ": " << file.errorString() << "\n";
        return std::nullopt;
    }
    // Bytes that are not valid UTF-8 become replacement characters, so they do not make the read
    // fail.
    return QString::fromUtf8(file.readAll());
}

std::optional<AssistSource> readTextDocument(const QString& path, QTextStream& err, bool* refused) {
    // Reset first, so after a failure false means the file could not be opened and true means the
    // PDF reader gave no source.
    if (refused) *refused = false;
    // Decided by the name alone, in either case; the content is not looked at.
    if (path.endsWith(u".pdf"_qs, Qt::CaseInsensitive)) {
        platform::ocr::TesseractRecognizer recognizer;
        PdfReadOptions options;
        options.size = QFileInfo(path).size();
        options.cancellation = ReadCancellation::make();
        const SourceRead read = PdfReader::loadPDF(path, recognizer, options);
        if (const auto* source = std::get_if<AssistSource>(&read)) return *source;
        const auto* error = std::get_if<AssistError>(&read);
        err << "refused " << path << ": " << (error ? error->message : readCancelledText()) << "\n";
        if (refused) *refused = true;
        return std::nullopt;
    }
    const std::optional<QString> text = readUtf8(path, err);
    // readUtf8 has already written the reason.
    if (!text) return std::nullopt;
    AssistSource source;
    source.id = Uuid::random();
    source.kind =
        AssistSourceKind::document(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    source.title = QFileInfo(path).fileName();
    source.text = *text;
    return source;
}

}  // namespace tarnix::assist::tool
