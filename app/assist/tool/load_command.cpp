/*
 * Parses the arguments completely before touching a file, so a usage error leaves the output
 * empty, then reads the files one after another. The short overload builds a recognizer and a pool
 * and hands them to the long one, which does the work. Each file gets its own cancellation handle
 * and progress callback, is loaded synchronously, and is then printed through print(), reported as
 * refused, or found cancelled, which ends the whole run.
 */
#include "assist/tool/load_command.h"

#include <QFileInfo>

#include <optional>

#include "assist/reading/text_document_loader.h"

namespace tarnix::assist::tool {
namespace {

constexpr const char* kLoadUsage =
    "usage: tarnix-assist load FILE... [--cancel-after N] [--text]\n";

QString numbers(const std::vector<int>& pages) {
    if (pages.empty()) return u"none"_qs;
    QStringList out;
    for (int page : pages) out << QString::number(page);
    return out.join(u", "_qs);
}

void print(const AssistSource& source, QTextStream& out) {
    out << source.title << " \u00B7 " << source.kindLabel() << " \u00B7 " << source.characterCount
        << " characters" << (source.truncated ? " \u00B7 truncated" : "") << "\n";
    if (source.pageCount) out << "pages in the document: " << *source.pageCount << "\n";
    // A source without pages yields an empty list here and in the loop below, so neither prints
    // anything for it.
    for (const AssistPageSpan& page : source.pages.value_or(std::vector<AssistPageSpan>{})) {
        out << "page " << page.number << ": " << page.range.location << "+" << page.range.length;
        if (page.recognizedLines)
            out << ", recognized, " << page.recognizedLines->size() << " lines";
        if (page.pdfTextLength)
            out << ", own text " << *page.pdfTextLength << ", " << page.tableRanges.size()
                << (page.tableRanges.size() == 1 ? " table" : " tables");
        out << "\n";
    }
    out << "pagesWithoutText: " << numbers(source.pagesWithoutText) << "\n";
    out << "pagesNotRecognized: " << numbers(source.pagesNotRecognized) << "\n";
    out << "coverage: " << source.coverageNote().value_or(u"all read"_qs) << "\n";
    for (const AssistPageSpan& page : source.pages.value_or(std::vector<AssistPageSpan>{})) {
        // Table ranges count from the start of their page, so the page's offset is added to find
        // them in the full text: a table at 5 on a page at 14 starts at 19.
        for (const TextRange& table : page.tableRanges)
            out << "table on page " << page.number << ":\n"
                << source.text.mid(page.range.location + table.location, table.length) << "\n";
    }
}

}  // namespace

int runLoad(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    platform::ocr::TesseractRecognizer tesseract;
    platform::ocr::RecognitionPool pool;  // as the program's, sized to the machine
    platform::ocr::PooledRecognizer reading(tesseract, pool);
    return runLoad(arguments, out, err, reading);
}

int runLoad(const QStringList& arguments, QTextStream& out, QTextStream& err,
            platform::ocr::PooledRecognizer& reading) {
    QStringList files;
    std::optional<int> cancelAfter;
    bool withText = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--text"_qs) {
            withText = true;
        } else if (arguments[i] == u"--cancel-after"_qs) {
            bool ok = false;
            // A missing value gives -1 with ok still false, so a trailing --cancel-after takes the
            // same usage path as a negative number.
            const int n = i + 1 < arguments.size() ? arguments[i + 1].toInt(&ok) : -1;
            if (!ok || n < 0) {
                err << kLoadUsage;
                return 2;
            }
            cancelAfter = n;
            ++i;
        } else {
            files << arguments[i];
        }
    }
    if (files.isEmpty()) {
        err << kLoadUsage;
        return 2;
    }
    int status = 0;
    int started = 0;
    for (const QString& path : files) {
        auto cancellation = ReadCancellation::make();
        TextDocumentLoader::Options options;
        options.cancellation = cancellation;
        // Refers to this iteration's cancellation handle, so the callback must not be used after
        // the iteration ends.
        options.progress = [&](const QString& line) {
            out << line << "\n";
            out.flush();
            // The count runs on across files: with N = 2 two lines pass and the third cancels,
            // whichever file it belongs to.
            if (cancelAfter && ++started > *cancelAfter) cancellation->cancel();
        };
        out << "== " << QFileInfo(path).fileName() << "\n";
        const SourceRead read = TextDocumentLoader::loadSync(path, reading, options);
        if (const auto* source = std::get_if<AssistSource>(&read)) {
            print(*source, out);
            if (withText) out << "text:\n" << source->text << "\n";
        } else if (const auto* error = std::get_if<AssistError>(&read)) {
            out << "refused: " << error->message << "\n";
            // A refusal doesn't end the loop; later files are still read and the status stays 1.
            status = 1;
        } else {
            out << readCancelledText() << "\n";
            return 1;
        }
    }
    return status;
}

}  // namespace tarnix::assist::tool
