// The assistant's PDF reader over a whole file of arbitrary bytes, as poppler
// reads it: text-layer pages with their character map and tables, pages
// without text handed to (a stand-in for) text recognition within a budget.
// It must never crash or hang; a source it makes has its pages in order,
// each inside the text, its tables inside its page, and the pages it lists as
// without text or not recognized among the document's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "assist/reading/pdf_reader.h"
#include "fuzz_qt_app.h"
#include "platform/ocr/recognition_pool.h"
#include "platform/ocr/text_recognizer.h"

using namespace tarnix::assist;
using tarnix::fuzz::require;

namespace {

void check(const AssistSource& source) {
    require(source.pageCount.has_value());
    const int pageCount = *source.pageCount;
    if (source.pages) {
        qsizetype end = 0;
        int number = 0;
        for (const AssistPageSpan& page : *source.pages) {
            require(page.number > number && page.number <= pageCount);
            number = page.number;
            require(page.range.location >= end && page.range.length >= 0 &&
                    page.range.end() <= source.text.size());
            end = page.range.end();
            for (const TextRange& table : page.tableRanges)
                require(table.location >= 0 && table.end() <= page.range.length);
            if (page.pdfTextLength) require(*page.pdfTextLength <= page.range.length);
        }
    }
    int previous = 0;
    for (const int page : source.pagesWithoutText) {
        require(page > previous && page <= pageCount);
        previous = page;
    }
    for (const int page : source.pagesNotRecognized)
        require(std::find(source.pagesWithoutText.begin(), source.pagesWithoutText.end(), page) !=
                source.pagesWithoutText.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte: how many scanned pages may be recognized (none or one;
    // each is drawn at up to 300 pixels per inch first).
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::string path = tarnix::fuzz::writeScratchFile("document.pdf", bytes);
    // Two threads, so that a scanned page is recognized beside the next
    // one being drawn, as on a machine of three processors.
    static tarnix::platform::ocr::FakeTextRecognizer fake;
    static tarnix::platform::ocr::RecognitionPool pool(2);
    static tarnix::platform::ocr::PooledRecognizer recognizer(fake, pool);
    PdfReadOptions options;
    options.size = std::int64_t(bytes.size());
    options.pageLimit = 12;
    options.recognitionPageLimit = data[0] & 1;
    const SourceRead read = PdfReader::loadPDF(QString::fromStdString(path), recognizer, options);
    if (const auto* source = std::get_if<AssistSource>(&read)) check(*source);
    require(!std::holds_alternative<ReadCancelled>(read));
    return 0;
}
