// A PDF read into one assistant source with a span per page that has text.
// Text-layer pages keep a character map back to the PDF and get their tables
// appended as Markdown; pages without a text layer are rendered in grey and
// read by text recognition within a page and a time budget; a cancel of the
// task stops the read at once (the recognition under way stops at its next
// look at the cancel). Runs on the caller's (worker) thread, which owns the
// document for the whole read; the scanned pages are recognized on the
// recognition pool, several at once, each drawn by its job on a document of
// the job's own when the job starts first, else ahead of it by a task of
// its own; the pages join the text in their order.
//
//   PdfReadOptions options;
//   options.size = fileSize;
//   options.cancellation = loadCancellation;
//   SourceRead read = PdfReader::loadPDF(path, pooledRecognizer, options);
#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "assist/common/read_cancellation.h"
#include "assist/reading/pdf_table_extractor.h"
#include "assist/reading/picture_text.h"
#include "assist/reading/read_outcome.h"
#include "platform/ocr/recognition_pool.h"
#include "platform/ocr/text_recognizer.h"
#include "platform/pdf/pdf_document.h"

namespace tarnix::assist {

struct PdfReadOptions {
    std::int64_t size = 0;  // the file's size, as the source records it
    qsizetype characterLimit = 2'097'152;
    int pageLimit = 500;
    int recognitionPageLimit = 50;
    // No page is given to recognition once this long has passed since the
    // first page without text was reached.
    std::chrono::duration<double> recognitionTimeLimit = std::chrono::seconds(90);
    std::shared_ptr<const ReadCancellation> cancellation;
    // "Recognizing text on page 2 of “scan.pdf” (scanned page 1 of 3)…", on
    // the reading thread when the text waits for that page's recognition.
    std::function<void(const QString&)> progress;
    // The steady clock when empty; tests pass their own.
    std::function<std::chrono::steady_clock::time_point()> now;
};

class PdfReader {
  public:
    static constexpr qsizetype tableDetectionLimit = 20'000;
    // The largest PDF file read; a larger one is refused.
    static constexpr std::uint64_t maxFileBytes = 256ULL << 20;
    static constexpr double maxRecognitionPixels = 3600;
    // Just under 300 ppi: a page scanned at 300 ppi then has more pixels than
    // its render, and poppler reduces the scan by averaging; rendered at 300
    // ppi itself, the scan is stretched by a pixel with interpolation, half
    // as much work again for the same recognized text.
    static constexpr double maxRecognitionScale = 299.0 / 72.0;

    // The file at `path` as a document source, or its refusal, or a cancel.
    // The file is read into memory (a regular file of at most
    // `maxFileBytes`, not through a link). Scanned pages are read on
    // `reading`'s pool, at most twice as many handed over at once as it has
    // threads.
    static SourceRead loadPDF(const QString& path, platform::ocr::PooledRecognizer& reading,
                              const PdfReadOptions& options);
    // The same over an opened document: what `loadPDF` does after the
    // attributes; `name` is the file's name the texts quote. The source has
    // no id, kind or modification date yet.
    static SourceRead readPages(const platform::PdfPages& document, const QString& name,
                                platform::ocr::PooledRecognizer& reading,
                                const PdfReadOptions& options);

    struct Normalized {
        QString text;
        // One per unit of `text`: the index of the raw unit it came from.
        std::vector<qsizetype> rawIndex;
    };
    // Line ends (CR LF, lone CR, form feed) become single line feeds and NUL
    // units vanish, with the map back to the raw text.
    static Normalized normalizePDFTextWithMap(QStringView raw);

    // The page in grey at no more than 300 pixels per inch and 3,600 pixels
    // on its longer side; nothing when it cannot be drawn.
    static std::optional<platform::PdfGrayPage> renderForRecognition(
        const platform::PdfPages& document, int index);

    // The page's recognized text with line boxes in page coordinates;
    // nothing when it cannot be drawn or recognition failed.
    using PageRecognition =
        std::variant<std::optional<PictureTextRecognizer::Output>, ReadCancelled>;
    static PageRecognition recognize(const platform::PdfPages& document, int index,
                                     platform::ocr::TextRecognizer& recognizer,
                                     const std::shared_ptr<const ReadCancellation>& cancellation);
    // The same for a page already rendered; any thread.
    static PageRecognition recognize(const platform::PdfGrayPage& page,
                                     platform::ocr::TextRecognizer& recognizer,
                                     const std::shared_ptr<const ReadCancellation>& cancellation);

    // The page's printable characters with their boxes and page-text lines,
    // for the table extractor; none when `plain` is not the layout's text
    // normalized.
    static std::vector<PDFTableExtractor::Glyph> glyphs(const platform::PdfTextLayout& layout,
                                                        QStringView plain);
};

}  // namespace tarnix::assist
