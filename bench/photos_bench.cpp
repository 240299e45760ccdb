// photos-bench: photo questions as each keystroke parses them, and the facts
// of image files as the folder source reads them.
//
//   photos-bench [--rounds N] [--files N] [--heic FILE] [--analyse FILE]...
//   photos-bench --read-text FILE...
//
// Pinned to the core it starts on. Parses a table of photo questions (and a
// few texts that are none) N times (default 20,000), timing every parse on
// its own and every suggestion row (the parse with the user's calendar made
// for it), and prints p50, p99 and the maximum. The goal: parse p99 at most
// 100 µs. Then reads the facts of a 12-megapixel JPEG with EXIF dates and of
// a HEIC (written here with libheif's encoder unless --heic names one) from
// a warm page cache, each --files times (default 500). The goals: JPEG at
// most 1.5 ms, HEIC at most 5 ms. With --analyse, each picture is analysed
// as photo search analyses a candidate, 20 times, and the thread's processor
// time of each step is printed (p50): the decode at 1,024 pixels, the face
// and cat detectors with the document test (the labels), and the text.
// With --read-text (nothing else runs), each picture's text is read once as
// photo search reads a candidate's, and a line per picture gives the
// decode's and the reading's processor time and the lines read (joined by
// " | "): the listings of two builds compare what each reads, the totals
// what a picture costs. Pictures are read as the recognition pool's threads
// read them, Tesseract's OpenMP regions in place; TARNIX_OPENMP_IN_PLACE=0
// runs them on libgomp's teams of one instead, for comparison.
#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>
#include <exiv2/exiv2.hpp>

#include "percentile.h"
#include "photos/photo_calendar.h"
#include "photos/photo_classifier.h"
#include "photos/photo_file_metadata.h"
#include "photos/photo_question.h"
#include "photos/photo_suggestion.h"
#include "photos/photo_test_files.h"
#include "photos/photo_text_index.h"
#include "platform/ocr/serial_openmp.h"
#include "preview/core/file_readers.h"

using tarnix::bench::percentile;
namespace photos = tarnix::photos;

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kQuestions = {
    "birthday photos last year",
    "favorite dog or cat pictures from this morning",
    "screenshots \"invoice\"",
    "beach photos last summer",
    "favorite beach pictures from last summer 'sunset'",
    "screenshots yesterday",
    "beach pictures summer 2024",
    "photos from Paris",
    "photos from march and june",
    "photos since last week",
    "between 5 march and 10 march photos",
    "photos before march 2020",
    "pics of 'the bay' at night",
    "pics of the bay's edge",
    "live photos",
    "live music photos",
    "favorite starred photos",
    "morning photos yesterday evening",
    "evening photos from last night",
    "my screenshots",
    "5th of march photos",
    "louvre photos paris louvre",
    "dogs or the cats photos on the beach",
    "screenshots of receipts",
    "photos \u201Cgolden gate\u201D",
    "raw animated panorama pics from the last 3 weeks",
    "dog on the beach",
    "quarterly report.pdf",
};

void report(const char* what, std::vector<double>& micros) {
    if (micros.empty()) return;  // --rounds or --files below what one pass takes
    const double max = *std::max_element(micros.begin(), micros.end());
    const double p50 = percentile(micros, 0.5);
    const double p99 = percentile(micros, 0.99);
    std::printf("%s: %zu runs, p50 %.2f µs, p99 %.2f µs, max %.2f µs\n", what, micros.size(), p50,
                p99, max);
}

template <typename Work>
std::vector<double> timed(int rounds, Work work) {
    std::vector<double> micros;
    micros.reserve(std::size_t(rounds));
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point start = Clock::now();
        work();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return micros;
}

double threadMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One candidate's analysis, step by step, in processor time of this thread.
void analyse(const std::string& path) {
    const photos::PhotoClassifier labels(std::nullopt);
    const photos::PhotoTextIndex text(std::nullopt);
    std::vector<double> decode, detectors, reading;
    std::size_t lines = 0;
    photos::PhotoClassifier::Labels found;
    for (int round = 0; round < 20; ++round) {
        double t = threadMillis();
        const auto picture =
            tarnix::preview::readers::decodeScaled(QString::fromStdString(path), 1024);
        if (!picture) {
            std::printf("%s: not a picture\n", path.c_str());
            return;
        }
        decode.push_back(threadMillis() - t);
        t = threadMillis();
        found = labels.readLabels(*picture).labels;
        detectors.push_back(threadMillis() - t);
        t = threadMillis();
        lines = text.recognize(*picture).value_or(std::vector<std::string>{}).size();
        reading.push_back(threadMillis() - t);
    }
    std::string names;
    for (const auto& [name, confidence] : found) names += " " + name;
    std::printf(
        "%s: decode %.1f ms, labels %.1f ms (%s), text %.1f ms (%zu lines); processor time, p50\n",
        path.c_str(), percentile(decode, 0.5), percentile(detectors, 0.5),
        names.empty() ? "none" : names.c_str() + 1, percentile(reading, 0.5), lines);
}

void readTexts(const std::vector<std::string>& paths) {
    const photos::PhotoTextIndex text(std::nullopt);
    text.prepare();
    double decodeTotal = 0;
    double readTotal = 0;
    for (const std::string& path : paths) {
        double t = threadMillis();
        const auto picture =
            tarnix::preview::readers::decodeScaled(QString::fromStdString(path), 1024);
        const double decode = threadMillis() - t;
        if (!picture) {
            std::printf("%s\tnot a picture\n", path.c_str());
            continue;
        }
        t = threadMillis();
        const auto lines = text.recognize(*picture);
        const double read = threadMillis() - t;
        decodeTotal += decode;
        readTotal += read;
        std::string joined;
        for (const std::string& line : lines.value_or(std::vector<std::string>{}))
            joined += (joined.empty() ? "" : " | ") + line;
        std::printf("%s\t%.1f\t%.1f\t%s\n", path.c_str(), decode, read,
                    lines ? joined.c_str() : "(failed)");
    }
    const double n = std::max<double>(1, static_cast<double>(paths.size()));
    std::printf("%zu pictures: decode %.1f ms, text %.1f ms of processor time a picture\n",
                paths.size(), decodeTotal / n, readTotal / n);
}

std::string writeJpeg(const std::string& dir) {
    QImage picture(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    const std::string path = dir + "/twelve-megapixels.jpg";
    if (!picture.save(QString::fromStdString(path), "JPG", 90)) return {};
    auto file = Exiv2::ImageFactory::open(path);
    file->readMetadata();
    file->exifData()["Exif.Photo.DateTimeOriginal"] = std::string("2024:05:06 07:08:09");
    file->exifData()["Exif.Photo.OffsetTimeOriginal"] = std::string("+02:00");
    file->exifData()["Exif.Image.DateTime"] = std::string("2024:05:06 07:08:09");
    file->writeMetadata();
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 20'000;
    int files = 500;
    std::string heic;
    std::vector<std::string> analysed;
    std::vector<std::string> read;
    bool readOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--read-text")) {
            readOnly = true;
            read.assign(argv + i + 1, argv + argc);
            break;
        }
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc) files = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--heic") && i + 1 < argc) heic = argv[++i];
        if (!std::strcmp(argv[i], "--analyse") && i + 1 < argc) analysed.emplace_back(argv[++i]);
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    // Pictures are read on this thread as on one of the recognition pool's,
    // Tesseract's OpenMP regions in place (TARNIX_OPENMP_IN_PLACE=0: on
    // libgomp's teams of one).
    const tarnix::platform::ocr::TesseractRegionsInPlace inPlace;
    if (readOnly) {
        readTexts(read);
        return 0;
    }

    const std::unique_ptr<icu::Calendar> calendar = photos::currentCalendar();
    const auto now = std::chrono::system_clock::now();
    std::size_t questions = 0;
    std::vector<double> parse;
    for (const std::string& text : kQuestions) {
        std::vector<double> t = timed(rounds, [&] {
            questions += photos::PhotoQuestion::parse(text, now, *calendar).has_value();
        });
        parse.insert(parse.end(), t.begin(), t.end());
    }
    std::printf("%zu texts, %zu questions among the parses\n", kQuestions.size(), questions);
    report("PhotoQuestion::parse", parse);

    const photos::PhotoSuggestion suggestion;
    std::vector<double> rows;
    for (const std::string& text : kQuestions) {
        std::vector<double> t = timed(rounds / 4, [&] { (void)suggestion.questionRow(text); });
        rows.insert(rows.end(), t.begin(), t.end());
    }
    report("suggestion row (parse with the user's calendar)", rows);

    char dirTemplate[] = "/tmp/photos-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate;
    const std::string jpeg = writeJpeg(dir);
    if (jpeg.empty()) return 1;
    (void)photos::PhotoFileMetadata::info(jpeg);  // the page cache is warm from here on
    std::vector<double> jpegTimes =
        timed(files, [&] { (void)photos::PhotoFileMetadata::info(jpeg); });
    report("facts of a 12-MP JPEG", jpegTimes);

    if (heic.empty() && photos::testing::canWriteHeic()) {
        heic = dir + "/twelve-megapixels.heic";
        if (!photos::testing::writeHeic(heic, 4000, 3000,
                                        {{"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"}}))
            heic.clear();
    }
    if (heic.empty()) {
        std::printf("facts of a HEIC: no HEIC (no encoder and no --heic)\n");
    } else {
        (void)photos::PhotoFileMetadata::info(heic);
        std::vector<double> heicTimes =
            timed(files, [&] { (void)photos::PhotoFileMetadata::info(heic); });
        report("facts of a HEIC", heicTimes);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    for (const std::string& path : analysed) analyse(path);
    return 0;
}
