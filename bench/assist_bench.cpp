// assist_bench: the assistant's grounding on one large source, one core.
//
// A text of 2,097,152 UTF-16 units of mixed prose (English with accented
// words, some Japanese, lists and a few long unbroken lines; about 3,000
// passages) is segmented and numbered; a 12-word question selects passages
// for an 8,000-unit budget; the fit estimate runs the same selection; the
// whole text is measured in budget units; a 10 KB answer with 100 marks is
// checked against the passages.
//
// Goals: segmenting and numbering ≤ 40 ms; select ≤ 120 ms; describe ≤
// 130 ms; budgetLength ≤ 5 ms; the citation check ≤ 10 ms.
//
// Reading, one core: a generated 500-page text PDF (about 4,800 characters
// a page) read to the character limit ≤ 6 s (about 12 ms a page with
// character boxes and table detection); table detection on a 20,000-unit
// page ≤ 10 ms; a scanned A4 page rendered for recognition (just under 300
// ppi; its time is reported, no longer held to 150 ms, since the page's
// recognition is what the user waits for) and recognized ≤ 6 s; a
// 1,024-px picture recognized ≤ 1 s median; a cancel honoured within 300 ms
// (the counter `cancel_ms`), by Tesseract itself and by a scanned PDF's
// read waiting for the pool.
//
// Text files and e-mail, one core: 2 MiB of UTF-8 decoded ≤ 30 ms, the
// Windows-1252 fallback ≤ 50 ms; a 2 MiB .eml ≤ 30 ms, and a hostile one
// (100,000 unclosed "<script" and "<style") ≤ 150 ms; a 2 MiB RTF ≤ 100 ms.
//
// Pictures, one core: a 6000 × 4000 JPEG file loaded as a source (decoded
// at 4,096 px, turned grey for recognition, copied as a 1,568-px JPEG) with
// recognition itself left out (a recognizer that answers at once) ≤ 500 ms.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assist/reading/email_message_parser.h"
#include "assist/reading/pdf_reader.h"
#include "assist/reading/pdf_table_extractor.h"
#include "assist/reading/rtf_reader.h"
#include "assist/reading/text_decoding.h"
#include "assist/reading/text_document_loader.h"
#include "assist/sources/citation_parser.h"
#include "assist/sources/fit_estimate.h"
#include "assist/sources/passage_retriever.h"
#include "assist/sources/passage_segmenter.h"
#include "platform/ocr/serial_openmp.h"
#include "printed_page.h"

using namespace tarnix::assist;

namespace {

constexpr qsizetype kUnits = 2'097'152;

QString prose() {
    static const char16_t* words[] = {
        u"the",      u"contract",  u"tenant",  u"landlord", u"notice", u"period",  u"payment",
        u"schedule", u"invoice",   u"amount",  u"café",     u"résumé", u"naïve",   u"Zürich",
        u"report",   u"quarterly", u"revenue", u"growth",   u"clause", u"section", u"東京",
        u"会議",     u"data",      u"table",   u"2024",     u"1,200",  u"12.5",    u"percent",
        u"customer", u"deliver",   u"within",  u"thirty",   u"days",   u"of",      u"and",
        u"to",       u"in",        u"for",     u"with",     u"shall"};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    QString text;
    text.reserve(kUnits + 2000);
    int paragraph = 0;
    while (text.size() < kUnits) {
        ++paragraph;
        const int lines = 5 + paragraph % 2;
        const bool longLine = paragraph % 97 == 0;
        for (int l = 0; l < lines; ++l) {
            const qsizetype width = longLine && l == 0 ? 3000 : 100 + (paragraph * 7 + l * 13) % 40;
            const qsizetype start = text.size();
            while (text.size() - start < width) {
                text += QString::fromUtf16(words[word(random)]);
                text += (text.size() - start) % 9 == 0 ? u". "_qs : u" "_qs;
            }
            text += u'\n';
        }
        text += u'\n';
    }
    text.truncate(kUnits);
    return text;
}

struct Fixture {
    AssistSource source;
    std::vector<PassageSegmenter::Segment> segments;
    std::vector<PassageRetriever::SourcePassages> entries;
    QString answer;
    std::unordered_set<QString> sent;
    std::unordered_map<QString, QString> texts;

    Fixture() {
        source.id = tarnix::settings::Uuid::random();
        source.title = u"Large.txt"_qs;
        source.text = prose();
        segments = PassageSegmenter::segment(source.text, std::nullopt);
        int nextID = 0;
        entries.push_back({source, PassageSegmenter::passages(source, segments, nextID)});
        // 10 KB of answer: 100 sentences with a number and a mark each.
        QStringList sentences;
        for (int i = 0; i < 100; ++i) {
            const int id = 1 + (i * 29) % nextID;
            sentences
                << u"The invoice of section "_qs + QString::number(i) +
                       u" names the amount and the notice period of the contract in full detail [P"_qs +
                       QString::number(id) + u"]."_qs;
        }
        answer = sentences.join(u' ');
        for (const AssistPassage& p : entries.front().passages) {
            sent.insert(p.id);
            texts.emplace(p.id, p.text);
        }
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

const QString kQuestion =
    u"What notice period does the contract give the tenant for the quarterly invoice payment schedule?"_qs;

class NoFixedCost : public AssistPromptCost {
  public:
    qsizetype fixedCost(const QString&, std::span<const AssistSource>, bool) const override {
        return 1500;
    }
};

void BM_SegmentAndNumber(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        int nextID = 0;
        auto passages = PassageSegmenter::passages(
            f.source, PassageSegmenter::segment(f.source.text, std::nullopt), nextID);
        benchmark::DoNotOptimize(passages);
    }
    state.counters["passages"] = double(f.segments.size());
}

void BM_Select(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(PassageRetriever::select(f.entries, kQuestion, 8000, {}));
}

void BM_Describe(benchmark::State& state) {
    const Fixture& f = fixture();
    const NoFixedCost cost;
    const std::vector<AssistSource> sources{f.source};
    for (auto _ : state)
        benchmark::DoNotOptimize(AssistFitEstimate::describe(kQuestion, sources, f.entries,
                                                             {9500, 1024}, false, {}, cost));
}

void BM_BudgetLength(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(PassageRetriever::budgetLength(f.source.text));
}

void BM_CitationCheck(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CitationParser::validate(f.answer, f.sent));
        benchmark::DoNotOptimize(CitationParser::unsupportedIDs(f.answer, f.texts));
    }
    state.counters["answer_units"] = double(f.answer.size());
}

// ---- Reading

void guiApp() {
    static int argc = 1;
    static char arg0[] = "assist_bench";
    static char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

QImage printedPage(QSize size, int pixelFont, int lines) {
    guiApp();
    return tarnix::bench::printedPage(size, pixelFont, lines);
}

struct PdfFixture {
    QTemporaryDir dir;
    QString textPdf;  // 500 pages of about 4,800 characters, a table on every tenth
    QString scanPdf;  // one A4 page holding only a dense scanned picture

    PdfFixture() {
        guiApp();
        textPdf = dir.filePath(u"long.pdf"_qs);
        {
            QPdfWriter writer(textPdf);
            writer.setResolution(72);
            QPainter painter(&writer);
            QFont font(u"DejaVu Sans Mono"_qs);
            font.setPixelSize(6);
            painter.setFont(font);
            const QString text = prose();
            qsizetype at = 0;
            for (int page = 0; page < 500; ++page) {
                if (page > 0) writer.newPage();
                for (int line = 0; line < 60; ++line, at += 80) {
                    QString row = text.mid(at % (text.size() - 100), 80);
                    row.replace(u'\n', u' ');
                    if (page % 10 == 0 && line >= 40 && line < 46)
                        row = QString(u"Item %1        %2.50        %3"_qs)
                                  .arg(line)
                                  .arg(line * 3)
                                  .arg(page);
                    painter.drawText(20, 30 + line * 12, row);
                }
            }
        }
        scanPdf = dir.filePath(u"scan.pdf"_qs);
        {
            QPdfWriter writer(scanPdf);
            writer.setResolution(72);
            QPainter painter(&writer);
            painter.drawImage(QRectF(0, 0, 595, 842), printedPage({2480, 3508}, 38, 60));
        }
    }
};

const PdfFixture& pdfFixture() {
    static const PdfFixture f;
    return f;
}

void BM_ReadTextPdf(benchmark::State& state) {
    const PdfFixture& f = pdfFixture();
    tarnix::platform::ocr::FakeTextRecognizer none;
    tarnix::platform::ocr::RecognitionPool pool(1);
    tarnix::platform::ocr::PooledRecognizer reading(none, pool);
    qsizetype pages = 0;
    for (auto _ : state) {
        const SourceRead read = PdfReader::loadPDF(f.textPdf, reading, PdfReadOptions{});
        const auto* source = std::get_if<AssistSource>(&read);
        if (!source)
            state.SkipWithError("the PDF was not read");
        else
            pages = qsizetype(source->pages->size());
    }
    state.counters["pages"] = double(pages);
}

void BM_TableDetection(benchmark::State& state) {
    // 20,000 glyphs: 250 rows of a four-column grid, 20 characters a cell.
    std::vector<PDFTableExtractor::Glyph> glyphs;
    for (int row = 0; row < 250; ++row)
        for (int column = 0; column < 4; ++column)
            for (int c = 0; c < 20; ++c)
                glyphs.push_back(
                    {u"x"_qs, QRectF(20 + column * 150 + c * 6, 800 - row * 3, 5, 2.5), row + 1});
    for (auto _ : state) benchmark::DoNotOptimize(PDFTableExtractor::tables(glyphs));
}

void BM_RenderScannedPage(benchmark::State& state) {
    const PdfFixture& f = pdfFixture();
    const auto document = tarnix::platform::openPdf(f.scanPdf.toStdString());
    for (auto _ : state) benchmark::DoNotOptimize(PdfReader::renderForRecognition(*document, 0));
}

void BM_RecognizeScannedPage(benchmark::State& state) {
    const PdfFixture& f = pdfFixture();
    const auto document = tarnix::platform::openPdf(f.scanPdf.toStdString());
    tarnix::platform::ocr::TesseractRecognizer tesseract;
    qsizetype lines = 0;
    for (auto _ : state) {
        auto result = PdfReader::recognize(*document, 0, tesseract, nullptr);
        if (auto* out = std::get_if<std::optional<PictureTextRecognizer::Output>>(&result);
            out && *out)
            lines = qsizetype((*out)->lines.size());
    }
    state.counters["lines"] = double(lines);
}

// Argument 1: as on one of the recognition pool's threads, Tesseract's
// OpenMP regions in place; 0: on libgomp's teams of one.
void BM_RecognizePicture(benchmark::State& state) {
    const QImage picture = printedPage({1024, 768}, 16, 20);
    tarnix::platform::ocr::TesseractRecognizer tesseract;
    const tarnix::platform::ocr::TesseractRegionsInPlace held;
    tarnix::platform::ocr::TesseractRegionsInPlace::setEnabled(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(PictureTextRecognizer::recognize(picture, tesseract, nullptr));
    tarnix::platform::ocr::TesseractRegionsInPlace::setEnabled(true);
    state.SetLabel(state.range(0) != 0 ? "in place" : "libgomp");
}

void BM_CancelRecognition(benchmark::State& state) {
    const QImage page = printedPage({2480, 3508}, 38, 60);
    const tarnix::platform::ocr::GrayImage view{{page.constBits(), std::size_t(page.sizeInBytes())},
                                                page.width(),
                                                page.height(),
                                                int(page.bytesPerLine())};
    tarnix::platform::ocr::TesseractRecognizer tesseract;
    double worst = 0;
    for (auto _ : state) {
        std::atomic<bool> started = false;
        auto cancellation = ReadCancellation::make();
        tarnix::platform::ocr::RecognitionOptions options;
        const auto poll = ReadCancellation::poll(cancellation);
        options.cancelled = [&] {
            started = true;
            return poll();
        };
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread canceller([&] {
            while (!started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            cancelledAt = std::chrono::steady_clock::now();
            cancellation->cancel();
        });
        tesseract.recognize(view, options);
        const auto returned = std::chrono::steady_clock::now();
        canceller.join();
        worst = std::max(worst,
                         std::chrono::duration<double, std::milli>(returned - cancelledAt).count());
    }
    state.counters["cancel_ms"] = worst;
}

// A scanned PDF's read cancelled half a second into its page's recognition
// on the pool: from the cancel to the read's return.
void BM_CancelScannedRead(benchmark::State& state) {
    const PdfFixture& f = pdfFixture();
    tarnix::platform::ocr::TesseractRecognizer tesseract;
    tarnix::platform::ocr::RecognitionPool pool(1);
    tarnix::platform::ocr::PooledRecognizer reading(tesseract, pool);
    double worst = 0;
    for (auto _ : state) {
        const auto cancellation = ReadCancellation::make();
        std::atomic<bool> started = false;
        PdfReadOptions options;
        options.cancellation = cancellation;
        options.progress = [&](const QString&) { started = true; };
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread canceller([&] {
            while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            cancelledAt = std::chrono::steady_clock::now();
            cancellation->cancel();
        });
        const SourceRead read = PdfReader::loadPDF(f.scanPdf, reading, options);
        const auto returned = std::chrono::steady_clock::now();
        canceller.join();
        if (!std::holds_alternative<ReadCancelled>(read))
            state.SkipWithError("the read was not cancelled");
        worst = std::max(worst,
                         std::chrono::duration<double, std::milli>(returned - cancelledAt).count());
    }
    state.counters["cancel_ms"] = worst;
}

// ---- Text files and e-mail

QByteArray utf8Text() {
    const QByteArray text = prose().toUtf8();
    return text.left(2 * 1024 * 1024);
}

void BM_DecodeUtf8(benchmark::State& state) {
    const QByteArray data = utf8Text();
    for (auto _ : state) benchmark::DoNotOptimize(TextDecoding::decode(data, true));
}

void BM_DecodeWindows1252(benchmark::State& state) {
    QByteArray data = utf8Text();
    for (qsizetype i = 0; i < data.size(); ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80) data[i] = '\xe9';
    for (auto _ : state) benchmark::DoNotOptimize(TextDecoding::decode(data, false));
}

void BM_ParseEmail(benchmark::State& state) {
    QByteArray message =
        "Subject: =?utf-8?Q?Quarterly_report?=\r\nFrom: a@example.org\r\n"
        "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    const QByteArray body = utf8Text().left(1024 * 1024);
    message += body + "\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>" + body.left(400 * 1024) +
               "</p>\r\n--b--\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(EmailMessageParser::parse(message));
    state.counters["bytes"] = double(message.size());
}

void BM_ParseHostileEmail(benchmark::State& state) {
    QByteArray message = "Subject: x\r\nContent-Type: text/html\r\n\r\n";
    for (int i = 0; i < 100'000; ++i) message += "<script <style ";
    for (auto _ : state) benchmark::DoNotOptimize(EmailMessageParser::parse(message));
    state.counters["bytes"] = double(message.size());
}

void BM_ReadRtf(benchmark::State& state) {
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Helvetica;}}\\f0 ";
    const QString text = prose();
    for (qsizetype i = 0; rtf.size() < 2 * 1024 * 1024 && i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n')
            rtf += "\\par\n";
        else if (c < 0x80)
            rtf += char(c);
        else if (c <= 0xFF)
            rtf += "\\'" + QByteArray::number(c, 16);
        else
            rtf += "\\u" + QByteArray::number(int(c) - (c > 0x7FFF ? 0x10000 : 0)) + "?";
    }
    rtf += "}";
    for (auto _ : state) benchmark::DoNotOptimize(RtfReader::plainText(rtf));
    state.counters["bytes"] = double(rtf.size());
}

void BM_LoadPhoto(benchmark::State& state) {
    guiApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"photo.jpg"_qs);
    {
        // A photo's worth of detail: a gradient with grain, so the JPEG is
        // as costly to decode as a camera's.
        QImage photo(6000, 4000, QImage::Format_RGB32);
        std::uint32_t grain = 1;
        for (int y = 0; y < photo.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                grain = grain * 1664525u + 1013904223u;
                const int n = int(grain >> 28);
                row[x] = qRgb((x / 24 + n) & 0xFF, (y / 16 + n) & 0xFF, ((x + y) / 40 + n) & 0xFF);
            }
        }
        photo.save(path, "jpeg", 90);
    }
    tarnix::platform::ocr::FakeTextRecognizer recognizer;
    recognizer.setAnswer({{{"Invoice", 90, {0.1, 0.8, 0.3, 0.05}}}, std::nullopt});
    tarnix::platform::ocr::RecognitionPool pool(1);
    tarnix::platform::ocr::PooledRecognizer reading(recognizer, pool);
    for (auto _ : state) {
        const SourceRead read = TextDocumentLoader::loadSync(path, reading, {});
        if (!std::holds_alternative<AssistSource>(read)) state.SkipWithError("not read");
    }
}

}  // namespace

BENCHMARK(BM_DecodeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWindows1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEmail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHostileEmail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRtf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPhoto)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadTextPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TableDetection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderScannedPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecognizeScannedPage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecognizePicture)
    ->Arg(1)
    ->Arg(0)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CancelRecognition)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CancelScannedRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SegmentAndNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Describe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetLength)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CitationCheck)->Unit(benchmark::kMillisecond);
