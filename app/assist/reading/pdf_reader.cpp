#include "assist/reading/pdf_reader.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "assist/sources/text_units.h"
#include "preview/core/regular_file.h"

namespace tarnix::assist {

namespace {

using Clock = std::chrono::steady_clock;

bool isBlank(QStringView text) {
    return trimmedSpaces(text).isEmpty();
}

// "“x.pdf” has no text layer, and …" and the other refusals of a read.
QString noTextMessage(const QString& name, const PdfReadOptions& options, int pageCount) {
    const QString limitNote = options.pageLimit < pageCount
                                  ? u" in its first %1 pages"_qs.arg(options.pageLimit)
                                  : QString();
    return quotedName(name) + u" has no text layer"_qs + limitNote +
           u", and text recognition found no text on its pages. It may be blank or contain only "
           u"pictures; if you have a text version, add that instead."_qs;
}

QString tooMuchTextMessage(const QString& name, int number, const std::vector<int>& withoutText) {
    QString note;
    if (!withoutText.empty())
        note = u" ("_qs + AssistPageSpan::describe(withoutText) + u" before it "_qs +
               (withoutText.size() == 1 ? u"has"_qs : u"have"_qs) + u" no text)"_qs;
    return u"Page %1 of "_qs.arg(number) + quotedName(name) +
           u" has more text than Tarnix reads at once"_qs + note +
           u". Copy the part you need and paste it as context."_qs;
}

}  // namespace

PdfReader::Normalized PdfReader::normalizePDFTextWithMap(QStringView raw) {
    Normalized out;
    out.text.reserve(raw.size());
    out.rawIndex.reserve(static_cast<std::size_t>(raw.size()));
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t unit = raw[i].unicode();
        if (unit == 0) continue;
        if (unit == 0x0C) {
            out.text += u'\n';
        } else if (unit == u'\r') {
            out.text += u'\n';
            out.rawIndex.push_back(i);
            if (i + 1 < raw.size() && raw[i + 1] == u'\n') ++i;
            continue;
        } else {
            out.text += QChar(unit);
        }
        out.rawIndex.push_back(i);
    }
    return out;
}

std::optional<platform::PdfGrayPage> PdfReader::renderForRecognition(
    const platform::PdfPages& document, int index) {
    const std::optional<platform::PdfPageGeometry> geometry = document.geometry(index);
    if (!geometry) return std::nullopt;
    const bool turned = (geometry->rotation / 90) % 2 != 0;
    const double width = turned ? geometry->cropBox.height() : geometry->cropBox.width();
    const double height = turned ? geometry->cropBox.width() : geometry->cropBox.height();
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    const double scale =
        std::min(maxRecognitionPixels / std::max(width, height), maxRecognitionScale);
    const QSize pixels(static_cast<int>(std::lround(width * scale)),
                       static_cast<int>(std::lround(height * scale)));
    if (pixels.width() <= 0 || pixels.height() <= 0) return std::nullopt;
    return document.renderGray(index, pixels);
}

PdfReader::PageRecognition PdfReader::recognize(
    const platform::PdfPages& document, int index, platform::ocr::TextRecognizer& recognizer,
    const std::shared_ptr<const ReadCancellation>& cancellation) {
    const std::optional<platform::PdfGrayPage> page = renderForRecognition(document, index);
    if (!page) return std::nullopt;
    return recognize(*page, recognizer, cancellation);
}

PdfReader::PageRecognition PdfReader::recognize(
    const platform::PdfGrayPage& page, platform::ocr::TextRecognizer& recognizer,
    const std::shared_ptr<const ReadCancellation>& cancellation) {
    bool invertible = false;
    const QTransform toPage = page.pageToPixel.inverted(&invertible);
    if (!invertible) return std::nullopt;
    // Pixels per inch along the page's width: points are 1/72 inch.
    const int ppi = static_cast<int>(std::lround(72.0 * std::abs(page.pageToPixel.m11())));
    PictureTextRecognizer::Result result =
        PictureTextRecognizer::recognize(page.image, recognizer, cancellation, ppi);
    if (std::holds_alternative<ReadCancelled>(result)) return ReadCancelled{};
    auto* output = std::get_if<PictureTextRecognizer::Output>(&result);
    if (output == nullptr) return std::nullopt;
    const double w = page.image.width();
    const double h = page.image.height();
    for (AssistRecognizedLine& line : output->lines) {
        // Normalized with the origin at the lower left → image pixels (top
        // left) → page points.
        const QRectF& n = line.box;
        const QRectF pixels(n.x() * w, (1.0 - n.y() - n.height()) * h, n.width() * w,
                            n.height() * h);
        line.box = toPage.mapRect(pixels);
    }
    return std::optional<PictureTextRecognizer::Output>(std::move(*output));
}

namespace {

// The glyphs of `plain`, the layout's text normalized with its map.
std::vector<PDFTableExtractor::Glyph> glyphsOf(const platform::PdfTextLayout& layout,
                                               const PdfReader::Normalized& normalized) {
    const QString& plain = normalized.text;
    const auto mapped = static_cast<qsizetype>(normalized.rawIndex.size());
    std::vector<PDFTableExtractor::Glyph> out;
    int row = 1;
    for (qsizetype i = 0; i < plain.size();) {
        const char16_t unit = plain[i].unicode();
        if (unit == u'\n') {
            ++row;
            ++i;
            continue;
        }
        const qsizetype width = (unit & 0xFC00) == 0xD800 && i + 1 < plain.size() ? 2 : 1;
        if (unit != u'\t' && unit != u'\r' && unit != u' ' && i < mapped) {
            const qsizetype raw = normalized.rawIndex[static_cast<std::size_t>(i)];
            const QRectF bounds = raw < static_cast<qsizetype>(layout.unitBounds.size())
                                      ? layout.unitBounds[static_cast<std::size_t>(raw)]
                                      : QRectF();
            if (!bounds.isNull() && !bounds.isEmpty() && bounds.width() > 0 && bounds.height() > 0)
                out.push_back({plain.sliced(i, width), bounds, row});
        }
        i += width;
    }
    return out;
}

// A page's text layer, read once: its normalized text and, for a page with
// text, the tables found on it appended after it.
struct TextLayerPage {
    QString text;
    bool blank = true;
    std::vector<TextRange> tableRanges;
    std::optional<qsizetype> pdfTextLength;  // when tables were appended
};

TextLayerPage readTextLayer(const platform::PdfPages& document, int index) {
    TextLayerPage page;
    const std::optional<platform::PdfTextLayout> layout = document.textLayout(index);
    if (!layout) return page;
    PdfReader::Normalized normalized = PdfReader::normalizePDFTextWithMap(layout->text);
    page.blank = isBlank(normalized.text);
    const qsizetype length = normalized.text.size();
    if (page.blank || length > PdfReader::tableDetectionLimit) {
        page.text = std::move(normalized.text);
        return page;
    }
    const std::vector<PDFTableExtractor::Table> tables =
        PDFTableExtractor::tables(glyphsOf(*layout, normalized));
    page.text = std::move(normalized.text);
    QString extra;
    for (std::size_t t = 0; t < tables.size() && t < PDFTableExtractor::maxTables; ++t) {
        page.tableRanges.push_back({length + extra.size() + 2, tables[t].markdown.size()});
        extra += u"\n\n"_qs + tables[t].markdown;
    }
    if (!tables.empty()) {
        page.text += extra;
        page.pdfTextLength = length;
    }
    return page;
}

}  // namespace

std::vector<PDFTableExtractor::Glyph> PdfReader::glyphs(const platform::PdfTextLayout& layout,
                                                        QStringView plain) {
    if (plain.isEmpty()) return {};
    const Normalized normalized = normalizePDFTextWithMap(layout.text);
    if (normalized.text != plain) return {};
    return glyphsOf(layout, normalized);
}

SourceRead PdfReader::loadPDF(const QString& path, platform::ocr::PooledRecognizer& reading,
                              const PdfReadOptions& options) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString unreadable = quotedName(name) +
                               u" isn't a readable PDF. Open it in a PDF viewer to check it, or "
                               u"export it again as PDF."_qs;
    const QString tooLarge =
        quotedName(name) +
        u" is larger than 256 MB, more than Tarnix reads from a PDF. Split it into smaller PDFs, "
        u"or copy the part you need and paste it as context."_qs;
    // Read once, never through a link or from a FIFO; each thread that
    // draws its pages opens its own document over these bytes.
    QByteArray bytes;
    {
        preview::readers::RegularFile file(path);
        struct stat st {};
        if (!file.ok() || ::fstat(file.fd(), &st) != 0) return documentUnreadable(unreadable);
        const std::uint64_t size = std::uint64_t(std::max<off_t>(st.st_size, 0));
        if (size > maxFileBytes) return documentUnreadable(tooLarge);
        // One byte more than the file had tells it grew meanwhile.
        std::optional<QByteArray> read = file.read(size + 1);
        if (!read) return documentUnreadable(unreadable);
        if (std::uint64_t(read->size()) > maxFileBytes) return documentUnreadable(tooLarge);
        bytes = std::move(*read);
    }
    const std::unique_ptr<platform::PdfPages> document = platform::openPdfData(bytes);
    if (!document) return documentUnreadable(unreadable);
    if (document->locked())
        return documentUnreadable(
            quotedName(name) +
            u" is a password-protected PDF. Open it in a PDF viewer, enter the password, and save "
            u"an unlocked copy (Print \u203A Print to File) to ask about it."_qs);
    std::optional<QDateTime> modified;
    if (info.exists()) modified = info.lastModified();
    SourceRead read = readPages(*document, name, reading, options);
    if (auto* source = std::get_if<AssistSource>(&read)) {
        source->id = Uuid::random();
        source->kind = AssistSourceKind::document(QUrl::fromLocalFile(info.absoluteFilePath()));
        source->fileModified = modified;
    }
    return read;
}

namespace {

// The scanned pages of one read that went to the pool: who draws each
// page's picture, the pictures drawn for their jobs, the results by page
// index, how many pages are handed over and not yet done, and the stop each
// of them looks at, set when the read ends, whatever ends it. A page is drawn
// by its own job when that starts first, with a document of the job's own,
// or else ahead of its job by the thread that draws ahead.
struct PageRecognitions {
    std::mutex lock;
    std::condition_variable changed;
    std::set<int> undrawn;  // handed over; nobody has begun to draw them
    std::map<int, std::optional<platform::PdfGrayPage>> drawn;  // for jobs yet to start
    std::map<int, PdfReader::PageRecognition> done;
    int running = 0;
    std::shared_ptr<ReadCancellation> stop = ReadCancellation::make();
    // The documents the jobs and the thread ahead draw with, one per thread
    // at a time: made from the seed, which is itself never read, and kept
    // for the next job; none when the document gives no others (the reading
    // thread draws every page).
    std::unique_ptr<platform::PdfPages> seed;
    std::vector<std::unique_ptr<platform::PdfPages>> idle;
};

// What the job of page `index` reads: the page it drew itself or the one
// drawn ahead for it; nothing when it cannot be drawn, and none at
// all once the read has ended.
std::optional<std::optional<platform::PdfGrayPage>> pageForJob(PageRecognitions& pages, int index) {
    std::unique_lock guard(pages.lock);
    std::unique_ptr<platform::PdfPages> document;
    while (!pages.stop->isCancelled()) {
        if (const auto found = pages.drawn.find(index); found != pages.drawn.end()) {
            std::optional<platform::PdfGrayPage> page = std::move(found->second);
            pages.drawn.erase(found);
            return page;
        }
        if (pages.seed && pages.undrawn.erase(index) > 0) {
            if (!pages.idle.empty()) {
                document = std::move(pages.idle.back());
                pages.idle.pop_back();
            }
            guard.unlock();
            // Only the bytes the seed shares are read: any thread may do it.
            if (!document) document = pages.seed->another();
            std::optional<platform::PdfGrayPage> page;
            if (document) page = PdfReader::renderForRecognition(*document, index);
            guard.lock();
            if (document) pages.idle.push_back(std::move(document));
            return page;
        }
        // Another thread draws it.
        pages.changed.wait_for(guard, platform::ocr::RecognitionPool::kCancelPoll);
    }
    return std::nullopt;
}

// Draws, with `document`, the page handed over last that nobody draws yet:
// the one whose job starts last. False when there is none. Called with
// `guard` holding the lock, and returns with it held.
bool drawPageAhead(PageRecognitions& pages, const platform::PdfPages& document,
                   std::unique_lock<std::mutex>& guard) {
    if (pages.undrawn.empty()) return false;
    const int index = *pages.undrawn.rbegin();
    pages.undrawn.erase(index);
    guard.unlock();
    std::optional<platform::PdfGrayPage> page = PdfReader::renderForRecognition(document, index);
    guard.lock();
    pages.drawn.emplace(index, std::move(page));
    pages.changed.notify_all();
    return true;
}

// On a thread of its own: draws the pages ahead of their jobs, on a
// document of its own, until the read ends. That thread runs beside the
// pool's, on the processor the pool leaves to the rest of the program, so it
// draws only while the scan has the pool to itself: while another caller's
// analyses run or wait there, the pool's threads and its spare already keep
// every processor busy, and each job draws its own page within that bound.
void drawPagesAhead(const std::shared_ptr<PageRecognitions>& pages,
                    platform::ocr::RecognitionPool& pool) {
    std::unique_ptr<platform::PdfPages> document;
    std::unique_lock guard(pages->lock);
    while (!pages->stop->isCancelled()) {
        if (pages->undrawn.empty()) {
            pages->changed.wait(guard);
        } else if (pool.sharedWithOthers(pages.get())) {
            // The pool tells no one when its other callers are done: look again.
            pages->changed.wait_for(guard, platform::ocr::RecognitionPool::kCancelPoll);
        } else if (!document) {
            guard.unlock();
            document = pages->seed->another();
            guard.lock();
            if (!document) return;  // the jobs draw every page
        } else {
            drawPageAhead(*pages, *document, guard);
        }
    }
}

// What the read does with a page, decided in page order ahead of the text.
struct PlannedPage {
    enum class Kind { text, recognized, notRecognized, missing };
    Kind kind = Kind::text;
    TextLayerPage layer;
    int scanned = 0;  // recognized: its place among the scanned pages, from 1
};

}  // namespace

SourceRead PdfReader::readPages(const platform::PdfPages& document, const QString& name,
                                platform::ocr::PooledRecognizer& reading,
                                const PdfReadOptions& options) {
    const int pageCount = document.pageCount();
    if (pageCount < 1) return documentUnreadable(quotedName(name) + u" has no pages."_qs);
    const int n = std::min(options.pageLimit, pageCount);
    const auto now = [&options] { return options.now ? options.now() : Clock::now(); };
    const auto cancelled = [&options] {
        return options.cancellation && options.cancellation->isCancelled();
    };

    // Each page's text layer is read once, page by page; the first progress
    // text reads all the rest, as it counts the scanned pages.
    std::vector<std::optional<TextLayerPage>> layers(static_cast<std::size_t>(std::max(n, 0)));
    const auto layer = [&](int i) -> TextLayerPage& {
        std::optional<TextLayerPage>& slot = layers[static_cast<std::size_t>(i)];
        if (!slot) slot = readTextLayer(document, i);
        return *slot;
    };

    // Scanned pages are handed to the pool in order, at most `window` not
    // yet done: one being read on each thread and one drawn, waiting for
    // it, so no more than `window` pictures are held at once (8.7 MB each
    // for an A4 page). Each job draws its own page when it starts first
    // (so the first pages are drawn side by side); meanwhile a thread of
    // its own draws the others ahead of their jobs, the last handed over
    // first, and this one only waits, so a cancel ends the read at once.
    // A document that gives no others is drawn by this thread alone. The
    // pages are planned at most `window` ahead of the text.
    const auto recognitions = std::make_shared<PageRecognitions>();
    const auto stopPages = qScopeGuard([&recognitions] {
        recognitions->stop->cancel();
        std::lock_guard guard(recognitions->lock);
        recognitions->changed.notify_all();
    });
    const int window = 2 * reading.pool().threads();
    const auto running = [&recognitions] {
        std::lock_guard guard(recognitions->lock);
        return recognitions->running;
    };
    std::deque<PlannedPage> plans;
    int planned = 0;
    int blankSoFar = 0;  // pages without a text layer among those planned
    int recognized = 0;
    std::optional<Clock::time_point> recognitionStart;
    const auto planNext = [&] {
        const int i = planned++;
        PlannedPage plan;
        plan.layer = std::move(layer(i));
        layers[static_cast<std::size_t>(i)].reset();
        if (plan.layer.blank) {
            ++blankSoFar;
            if (!recognitionStart) recognitionStart = now();
            const bool inBudget = recognized < options.recognitionPageLimit &&
                                  std::chrono::duration<double>(now() - *recognitionStart) <
                                      options.recognitionTimeLimit;
            if (!document.geometry(i)) {
                // A page the document cannot give was never a budget's doing.
                plan.kind = PlannedPage::Kind::missing;
            } else if (!inBudget) {
                plan.kind = PlannedPage::Kind::notRecognized;
            } else {
                plan.kind = PlannedPage::Kind::recognized;
                plan.scanned = ++recognized;
                if (recognized == 1) {
                    recognitions->seed = document.another();
                    if (recognitions->seed)
                        QThreadPool::globalInstance()->start(
                            [recognitions, &pool = reading.pool()] {
                                drawPagesAhead(recognitions, pool);
                            });
                }
                {
                    std::lock_guard guard(recognitions->lock);
                    recognitions->undrawn.insert(i);
                    ++recognitions->running;
                    recognitions->changed.notify_all();
                }
                reading.pool().start(
                    [recognitions, i, &recognizer = reading.recognizer()] {
                        PageRecognition result = ReadCancelled{};
                        if (auto page = pageForJob(*recognitions, i)) {
                            if (!*page)
                                result = std::nullopt;
                            else
                                result = recognize(**page, recognizer, recognitions->stop);
                        }
                        std::lock_guard done(recognitions->lock);
                        recognitions->done.emplace(i, std::move(result));
                        --recognitions->running;
                        recognitions->changed.notify_all();
                    },
                    recognitions.get());
            }
        }
        plans.push_back(std::move(plan));
    };
    // Plans page `current` and, while the pool has room, the pages after it.
    const auto planAhead = [&](int current) {
        while (planned < n &&
               (planned <= current || (planned - current <= window && running() < window)))
            planNext();
    };
    std::optional<int> scannedTotal;

    AssistSource source;
    source.title = name;
    source.revision = 0;
    source.truncated = options.pageLimit < pageCount;
    source.fileSize = options.size;
    source.pageCount = pageCount;
    std::vector<AssistPageSpan> spans;

    for (int i = 0; i < n; ++i) {
        const int number = i + 1;
        planAhead(i);
        PlannedPage plan = std::move(plans.front());
        plans.pop_front();
        QString pageText = std::move(plan.layer.text);
        std::optional<std::vector<AssistRecognizedLine>> recognizedLines;
        std::vector<TextRange> tableRanges = std::move(plan.layer.tableRanges);
        std::optional<qsizetype> pdfTextLength = plan.layer.pdfTextLength;

        if (plan.kind == PlannedPage::Kind::missing) {
            source.pagesWithoutText.push_back(number);
            continue;
        }
        if (plan.kind == PlannedPage::Kind::notRecognized) {
            source.pagesWithoutText.push_back(number);
            source.pagesNotRecognized.push_back(number);
            continue;
        }
        if (plan.kind == PlannedPage::Kind::recognized) {
            if (options.progress) {
                if (!scannedTotal) {
                    int blank = blankSoFar;
                    for (int j = planned; j < n; ++j) blank += layer(j).blank ? 1 : 0;
                    scannedTotal = std::min(options.recognitionPageLimit, blank);
                }
                options.progress(
                    u"Recognizing text on page %1 of "_qs.arg(number) + quotedName(name) +
                    u" (scanned page %1 of %2)\u2026"_qs.arg(plan.scanned).arg(*scannedTotal));
            }
            // While the page is read, the next ones are handed on and drawn.
            std::optional<PageRecognition> result;
            while (!result) {
                if (cancelled()) return ReadCancelled{};
                std::unique_lock guard(recognitions->lock);
                if (const auto found = recognitions->done.find(i);
                    found != recognitions->done.end()) {
                    result = std::move(found->second);
                    recognitions->done.erase(found);
                } else if (planned < n && planned - i <= window && recognitions->running < window) {
                    guard.unlock();
                    planNext();
                } else if (recognitions->seed || !drawPageAhead(*recognitions, document, guard)) {
                    recognitions->changed.wait_for(guard,
                                                   platform::ocr::RecognitionPool::kCancelPoll);
                }
            }
            // A cancel wins over a page read meanwhile.
            if (cancelled() || std::holds_alternative<ReadCancelled>(*result))
                return ReadCancelled{};
            auto& output = std::get<std::optional<PictureTextRecognizer::Output>>(*result);
            if (output) {
                pageText = std::move(output->text);
                recognizedLines = std::move(output->lines);
            }
        }

        if (isBlank(pageText)) {
            source.pagesWithoutText.push_back(number);
            continue;
        }
        const qsizetype used = source.text.size();
        const qsizetype separator = used > 0 ? 2 : 0;
        if (used + separator + pageText.size() > options.characterLimit) {
            if (!spans.empty()) {
                source.truncated = true;
                break;
            }
            return documentUnreadable(tooMuchTextMessage(name, number, source.pagesWithoutText));
        }
        if (!source.text.isEmpty()) source.text += u"\n\n"_qs;
        const qsizetype pageStart = source.text.size();
        if (recognizedLines) {
            for (const AssistRecognizedLine& line : *recognizedLines) {
                if (line.range.location < 0 || line.range.length <= 0 ||
                    line.range.end() > pageText.size())
                    continue;
                const QString lineText = pageText.sliced(line.range.location, line.range.length);
                source.ocrLines.push_back({static_cast<int>(source.ocrLines.size()),
                                           lineText,
                                           lineText,
                                           {line.range.location + pageStart, line.range.length},
                                           line.box,
                                           number});
            }
        }
        spans.push_back({number,
                         {pageStart, pageText.size()},
                         std::move(recognizedLines),
                         std::move(tableRanges),
                         pdfTextLength});
        source.text += pageText;
    }

    if (spans.empty()) return documentUnreadable(noTextMessage(name, options, pageCount));
    source.characterCount = graphemeCount(source.text);
    source.pages = std::move(spans);
    return source;
}

}  // namespace tarnix::assist
