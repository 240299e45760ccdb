// tarnix-bench photos ROOT --app-support DIR [--question TEXT]... [--run] [--background]
//                     [--typing] [--pdf FILE] [--list FILE]
// tarnix-bench photos --fixture DIR (photo_fixture_cmd.cpp)
//
// An engine client over ROOT (a tree from bench/make-photos; a relative path
// is read from the working folder), its start-up walk awaited (a ROOT the
// engine cannot index ends the run at once, non-zero); with --background,
// the capture dates of every picture read ahead from an empty cache on the
// reader's one thread of background priority: the pass's time, the reading
// thread's and the main thread's processor time, and the panel's keystroke
// searches before and while it runs (p50, p99, max and the longest
// main-thread stretch). Then per photo question:
// - the folder source alone: its engine query texts, the candidates, the
//   skipped files, how many capture dates came from the cache, the time with
//   the capture-date cache as it was and again warm, the longest stretch the
//   main thread was busy, and one engine query's p50/p99;
// - with --run, the whole search through the coordinator as photos mode
//   drives it: the time update() takes (the "Searching…" row is set inside
//   it), the first progress row and the first result after the 350 ms
//   pause, the end, the pictures analysed and the longest main-thread
//   stretch; each question twice (the second with warm caches). The
//   pictures are analysed on a recognition pool sized to the processors the
//   program may use (pin it with taskset). With --pdf, the assistant's
//   document loader reads FILE (a scanned PDF from bench/make-scan) on the
//   same pool beside each question's first pass, and its time is printed;
//   with --typing, a keystroke's file search is posted to the main thread
//   every 30 ms from another thread while the questions run, and each one's
//   time from the key to its answer (waiting included) is printed. With
//   --list, each pass's results go to FILE, one a line (the question, the
//   pass, the photo's key, its confirming labels and its text), so two
//   builds' answers can be compared.
// Then the caches: 50,000-entry capture-date, label and text caches saved
// and loaded, and the 1,024-px analysis image of a 12-megapixel JPEG.
// The caches stay in DIR with mode 0600.
#include "photos_cmd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QThreadPool>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "assist/reading/text_document_loader.h"
#include "bench_paths.h"
#include "engine_client/engine_client.h"
#include "engine_client/stored_roots.h"
#include "percentile.h"
#include "photo_fixture_cmd.h"
#include "photos/folder_photo_source.h"
#include "photos/photo_cache_files.h"
#include "photos/photo_capture_date_cache.h"
#include "photos/photo_capture_date_reader.h"
#include "photos/photo_classifier.h"
#include "photos/photo_engine_search.h"
#include "photos/photo_stack.h"
#include "photos/photo_text_index.h"
#include "platform/ocr/recognition_pool.h"
#include "preview/core/file_readers.h"
#include "settings/settings_store.h"
#include "settings/user_paths.h"

namespace photos = tarnix::photos;
using tarnix::engine_client::EngineClient;
using Clock = std::chrono::steady_clock;
using tarnix::engine_client::TarnixIndexState;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The longest gap between two turns of the event loop while it runs, to
// within a millisecond: a timer of 0 ms would keep the main thread busy and
// take a processor from the work measured.
class Stretches {
  public:
    Stretches() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longest_ = {};
        last_ = Clock::now();
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return ms(longest_);
    }

  private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

void waitFor(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::string modeQuery(const std::string& question) {
    return question.rfind("photos ", 0) == 0 ? question.substr(7) : question;
}

void folderSource(EngineClient& client, const std::string& appSupport,
                  const std::vector<std::string>& questions) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    photos::EngineClientPhotoSearch engine(client);
    auto dates = std::make_shared<photos::PhotoCaptureDateCache>(
        photos::PhotoCacheFiles::url(appSupport, "photo-dates.json"));
    photos::FolderPhotoSource source(&engine, *calendar, dates);
    Stretches stretches;
    for (const std::string& text : questions) {
        const auto question =
            photos::PhotoQuestion::parse(text, std::chrono::system_clock::now(), *calendar);
        if (!question) {
            std::printf("\n%s: no photo question\n", text.c_str());
            continue;
        }
        std::printf("\n%s\n", text.c_str());
        const std::vector<std::string> queries = source.queries(*question);
        for (const std::string& q : queries) std::printf("  query: %s\n", q.c_str());
        for (const char* pass : {"as cached", "warm"}) {
            const std::size_t before = dates->size();
            std::optional<photos::FolderPhotoSource::Result> result;
            stretches.start();
            const Clock::time_point t0 = Clock::now();
            source.items(*question, 600, [&](auto r) { result = std::move(r); });
            waitFor([&] { return result.has_value(); });
            const double took = ms(Clock::now() - t0);
            const double longest = stretches.stop();
            const std::size_t read = dates->size() - before;
            std::printf(
                "  %s: %zu candidates, %d skipped, %zu dates from the cache, %zu read; %.1f ms, "
                "longest main-thread stretch %.1f ms\n",
                pass, result->items.size(), result->skipped,
                result->items.size() > read ? result->items.size() - read : 0, read, took, longest);
        }
        if (!queries.empty()) {
            std::vector<double> each;
            for (int i = 0; i < 100; ++i) {
                const Clock::time_point t0 = Clock::now();
                (void)engine.hits(queries.front(), 601);
                each.push_back(ms(Clock::now() - t0));
            }
            std::printf("  one engine query: p50 %.2f ms, p99 %.2f ms\n",
                        tarnix::bench::percentile(each, 0.5),
                        tarnix::bench::percentile(each, 0.99));
        }
    }
    dates->save();
}

std::chrono::nanoseconds threadCpu() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The panel's file searches as a user types them, one every 30 ms, posted
// to the main thread from a thread of their own as the display server's
// key events arrive: each one's search time, and its time from the key to
// its answer (the wait for a busy main thread included).
class Keystrokes {
  public:
    explicit Keystrokes(EngineClient& client) : client_(client) {}
    ~Keystrokes() { stop(); }
    void start() {
        times_.clear();
        answers_.clear();
        typing_ = true;
        typist_ = std::thread([this] {
            Clock::time_point next = Clock::now();
            while (typing_) {
                next += std::chrono::milliseconds(30);
                std::this_thread::sleep_until(next);
                const Clock::time_point pressed = Clock::now();
                QMetaObject::invokeMethod(
                    &context_, [this, pressed] { press(pressed); }, Qt::QueuedConnection);
            }
        });
    }
    // The search times; `answers()` then holds the key-to-answer times.
    std::vector<double> stop() {
        if (typist_.joinable()) {
            typing_ = false;
            typist_.join();
            // The keys already posted are answered.
            QCoreApplication::processEvents();
        }
        return times_;
    }
    const std::vector<double>& answers() const { return answers_; }

  private:
    void press(Clock::time_point pressed) {
        static const char* const typed[] = {"I",        "IM",        "IMG", "IMG_1",      "IMG_12",
                                            "rec",      "receipt",   "Scr", "Screenshot", "202",
                                            "2024 jpg", "ext:png d", "DSC"};
        const char* query = typed[next_++ % std::size(typed)];
        const Clock::time_point t0 = Clock::now();
        client_.search(query);
        const Clock::time_point answered = Clock::now();
        times_.push_back(ms(answered - t0));
        answers_.push_back(ms(answered - pressed));
    }
    EngineClient& client_;
    QObject context_;
    std::thread typist_;
    std::atomic<bool> typing_ = false;
    std::vector<double> times_;
    std::vector<double> answers_;
    std::size_t next_ = 0;
};

void printKeystrokes(const char* when, std::vector<double> each, std::vector<double> answers = {}) {
    if (each.empty()) return;
    std::printf("  keystrokes %s: %zu, search p50 %.2f ms, p99 %.2f ms, max %.2f ms", when,
                each.size(), tarnix::bench::percentile(each, 0.5),
                tarnix::bench::percentile(each, 0.99), *std::max_element(each.begin(), each.end()));
    if (!answers.empty())
        std::printf("; key to answer p50 %.2f ms, p99 %.2f ms, max %.2f ms",
                    tarnix::bench::percentile(answers, 0.5),
                    tarnix::bench::percentile(answers, 0.99),
                    *std::max_element(answers.begin(), answers.end()));
    std::printf("\n");
}

// One pass of the reader from an empty cache; `during` runs beside it.
photos::PhotoCaptureDateReader::Pass readAhead(EngineClient& client, const std::string& appSupport,
                                               std::chrono::nanoseconds* mainCpu) {
    const std::string file = photos::PhotoCacheFiles::url(appSupport, "photo-dates.json");
    std::filesystem::remove(file);
    auto dates = std::make_shared<photos::PhotoCaptureDateCache>(file);
    photos::EngineClientPhotoSearch engine(client);
    photos::PhotoCaptureDateReader::Options o;
    o.engine = &engine;
    o.dates = dates;
    photos::PhotoCaptureDateReader reader(o, *photos::currentCalendar());
    std::optional<photos::PhotoCaptureDateReader::Pass> pass;
    QObject::connect(&reader, &photos::PhotoCaptureDateReader::passFinished,
                     [&](const photos::PhotoCaptureDateReader::Pass& p) { pass = p; });
    const std::chrono::nanoseconds before = threadCpu();
    reader.start();
    waitFor([&] { return pass.has_value(); });
    if (mainCpu) *mainCpu = threadCpu() - before;
    QThreadPool::globalInstance()->waitForDone();  // the cache's save
    return *pass;
}

void backgroundPass(EngineClient& client, const std::string& appSupport) {
    std::printf("\ncapture dates read ahead, from an empty cache\n");
    // Alone: the pass's time and the two threads' processor time.
    std::chrono::nanoseconds mainCpu{0};
    const auto alone = readAhead(client, appSupport, &mainCpu);
    std::printf(
        "  %d pictures looked up, %d read in %.0f ms; reading thread %.0f ms of "
        "processor time, main thread %.0f ms (pages, look-ups, stores)\n",
        alone.looked, alone.read, ms(alone.wall), ms(alone.cpu), ms(mainCpu));

    // Beside a user typing: the keystrokes' times before and while it reads.
    Keystrokes keys(client);
    keys.start();
    const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
    waitFor([&] { return Clock::now() >= until; });
    const std::vector<double> before = keys.stop();
    printKeystrokes("before", before, keys.answers());
    Stretches stretches;
    stretches.start();
    keys.start();
    const auto typed = readAhead(client, appSupport, nullptr);
    const std::vector<double> during = keys.stop();
    std::printf("  beside the typing: %d read in %.0f ms; longest main-thread stretch %.1f ms\n",
                typed.read, ms(typed.wall), stretches.stop());
    printKeystrokes("while reading", during, keys.answers());
}

void coordinatorRuns(EngineClient& client, const std::string& appSupport,
                     const std::vector<std::string>& questions, const std::string& pdf, bool typing,
                     const std::string& list) {
    // As the program has them: one recognition pool for the photo search
    // and the assistant's reading.
    tarnix::platform::ocr::TesseractRecognizer tesseract;
    tarnix::platform::ocr::RecognitionPool recognition;
    tarnix::platform::ocr::PooledRecognizer reading(tesseract, recognition);
    QThreadPool readPool;
    tarnix::assist::TextDocumentLoader loader(reading, readPool);
    std::printf("recognition pool: %d threads\n", recognition.threads());
    photos::PhotoStack::Options options;
    options.client = &client;
    options.folder = appSupport;
    options.analysis = &recognition;
    photos::PhotoStack stack(options);
    photos::PhotoSearchCoordinator& coordinator = stack.coordinator();
    Stretches stretches;
    Keystrokes keys(client);
    for (const std::string& text : questions) {
        std::printf("\n%s (through photos mode)\n", text.c_str());
        for (const char* pass : {"first", "warm"}) {
            coordinator.cancel();
            coordinator.update("");  // a fresh question each time
            std::optional<Clock::time_point> firstProgress, firstResult, end, read;
            QMetaObject::Connection rows =
                QObject::connect(&coordinator, &photos::PhotoSearchCoordinator::rowsChanged,
                                 [&](const std::vector<tarnix::launcher::LauncherRow>& r) {
                                     const std::string& title = r.front().title;
                                     const bool working = title.rfind("Checking", 0) == 0 ||
                                                          title.rfind("Reading", 0) == 0;
                                     if (!firstProgress && working) firstProgress = Clock::now();
                                     // Rows beneath the progress row are the results found so far.
                                     if (!firstResult && working && r.size() > 1)
                                         firstResult = Clock::now();
                                 });
            QMetaObject::Connection spoken =
                QObject::connect(&coordinator, &photos::PhotoSearchCoordinator::announce,
                                 [&](const QString&) { end = Clock::now(); });
            const bool beside = !pdf.empty() && std::strcmp(pass, "first") == 0;
            if (typing) keys.start();
            stretches.start();
            const Clock::time_point t0 = Clock::now();
            coordinator.update(modeQuery(text));
            const double updateMs = ms(Clock::now() - t0);
            const std::string shown = coordinator.rows().front().title;
            std::optional<tarnix::assist::SourceRead> document;
            if (beside)
                loader
                    .load(QString::fromStdString(pdf), tarnix::assist::ReadCancellation::make(), {},
                          false)
                    .then(QCoreApplication::instance(), [&](tarnix::assist::SourceRead r) {
                        read = Clock::now();
                        document = std::move(r);
                    });
            waitFor([&] { return end.has_value() && (!beside || read.has_value()); });
            const double longest = stretches.stop();
            const std::vector<double> typed = keys.stop();
            QObject::disconnect(rows);
            QObject::disconnect(spoken);
            const auto& outcome = *coordinator.outcome();
            const Clock::time_point searchStart = t0 + photos::PhotoSearchCoordinator::kDebounce;
            std::printf("  %s: \"%s\" set in %.2f ms; ", pass, shown.c_str(), updateMs);
            if (firstProgress)
                std::printf("first progress %.0f ms after the pause; ",
                            ms(*firstProgress - searchStart));
            if (firstResult)
                std::printf("first result %.0f ms after the pause; ",
                            ms(*firstResult - searchStart));
            std::printf(
                "rows %.0f ms after the keystroke (%.0f after the pause); %zu found, %d "
                "analysed, %d skipped, %d unreached; longest main-thread stretch %.1f ms\n",
                ms(*end - t0), ms(*end - searchStart), outcome.items.size(), outcome.classified,
                outcome.skipped, outcome.unreached, longest);
            std::printf("  summary: %s\n", coordinator.rows().front().title.c_str());
            if (!list.empty()) {
                std::ofstream out(list, std::ios::app);
                for (const tarnix::launcher::PhotoItem& item : outcome.items) {
                    out << text << '\t' << pass << '\t' << item.id() << '\t';
                    for (const std::string& label : item.matchedLabels) out << label << ' ';
                    out << '\t' << item.matchedText.value_or("") << '\n';
                }
            }
            if (beside) {
                const auto* source = std::get_if<tarnix::assist::AssistSource>(&*document);
                std::printf("  beside it, %s read in %.1f s: %s\n", pdf.c_str(),
                            ms(*read - t0) / 1000.0,
                            source ? (std::to_string(source->pages ? source->pages->size() : 0) +
                                      " pages with text, " +
                                      std::to_string(source->characterCount) + " characters")
                                         .c_str()
                                   : "not read");
            }
            printKeystrokes("during it", typed, keys.answers());
        }
    }
}

tarnix::launcher::PhotoItem cachedPhoto(int i) {
    tarnix::launcher::PhotoItem item;
    item.origin.value = tarnix::launcher::PhotoOrigin::File{"/home/user/Pictures/2024/05/IMG_" +
                                                            std::to_string(i) + ".jpg"};
    item.modificationDate = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(1'600'000'000'000LL + i * 1'003LL));
    return item;
}

template <class F>
double timed(F f) {
    const Clock::time_point t0 = Clock::now();
    f();
    return ms(Clock::now() - t0);
}

void caches(const std::string& appSupport) {
    const std::string folder = appSupport + "/bench-caches";
    std::filesystem::create_directories(folder);
    constexpr int kEntries = 50'000;
    {
        const std::string file = photos::PhotoCacheFiles::url(folder, "photo-text.json");
        photos::PhotoTextIndex index(file);
        index.forget();
        for (int i = 0; i < kEntries; ++i)
            index.store({"CORNER SHOP", "TOTAL 9.80 paid by card", "Thank you"}, cachedPhoto(i));
        const double save = timed([&] { index.save(); });
        photos::PhotoTextIndex again(file);
        const double load = timed([&] { (void)again.cachedLines(cachedPhoto(0)); });
        std::printf("\nphoto-text.json, %d entries: save %.0f ms, load %.0f ms\n", kEntries, save,
                    load);
    }
    {
        const std::string file = photos::PhotoCacheFiles::url(folder, "photo-labels.json");
        photos::PhotoClassifier classifier(file);
        classifier.forget();
        for (int i = 0; i < kEntries; ++i) classifier.store({{"people", 1.0f}}, cachedPhoto(i));
        const double save = timed([&] { classifier.save(); });
        photos::PhotoClassifier again(file);
        const double load = timed([&] { (void)again.cachedLabels(cachedPhoto(0)); });
        std::printf("photo-labels.json, %d entries: save %.0f ms, load %.0f ms\n", kEntries, save,
                    load);
    }
    {
        const std::string file = photos::PhotoCacheFiles::url(folder, "photo-dates.json");
        std::filesystem::remove(file);
        photos::PhotoCaptureDateCache dates(file);
        for (int i = 0; i < kEntries; ++i) {
            const auto item = cachedPhoto(i);
            dates.store(std::get<tarnix::launcher::PhotoOrigin::File>(item.origin.value).path,
                        1'600'000'000'000'000'000LL + i, item.modificationDate);
        }
        const double save = timed([&] { dates.save(); });
        photos::PhotoCaptureDateCache again(file);
        const double load = timed([&] { (void)again.captureDate("/nothing", 0); });
        std::printf("photo-dates.json, %d entries: save %.0f ms, load %.0f ms\n", kEntries, save,
                    load);
    }
}

void analysisImage(const std::string& appSupport) {
    const std::string path = appSupport + "/bench-caches/twelve-megapixels.jpg";
    QImage big(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
        for (int x = 0; x < big.width(); ++x) line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    big.save(QString::fromStdString(path), "JPEG", 90);
    std::vector<double> each;
    for (int i = 0; i < 10; ++i)
        each.push_back(timed([&] {
            (void)tarnix::preview::readers::decodeScaled(QString::fromStdString(path), 1024);
        }));
    std::printf("1,024-px analysis image of a 4000 x 3000 JPEG: p50 %.0f ms, max %.0f ms\n",
                tarnix::bench::percentile(each, 0.5), *std::max_element(each.begin(), each.end()));
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: tarnix-bench photos ROOT --app-support DIR [--question TEXT]... [--run] "
                 "[--background] [--typing] [--pdf FILE] [--list FILE]\n"
                 "       tarnix-bench photos --fixture DIR\n");
    std::exit(2);
}

}  // namespace

int photosCommand(int argc, char** argv) {
    std::string root, appSupport;
    std::vector<std::string> questions;
    bool run = false;
    bool background = false;
    bool typing = false;
    std::string pdf, list;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fixture") == 0 && i + 1 < argc)
            return photoFixtureCommand(bench::fromWorkingFolder(argv[i + 1]));
        if (std::strcmp(argv[i], "--app-support") == 0 && i + 1 < argc)
            appSupport = argv[++i];
        else if (std::strcmp(argv[i], "--question") == 0 && i + 1 < argc)
            questions.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--run") == 0)
            run = true;
        else if (std::strcmp(argv[i], "--background") == 0)
            background = true;
        else if (std::strcmp(argv[i], "--typing") == 0)
            typing = true;
        else if (std::strcmp(argv[i], "--pdf") == 0 && i + 1 < argc)
            pdf = argv[++i];
        else if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc)
            list = argv[++i];
        else if (argv[i][0] != '-' && root.empty())
            root = argv[i];
        else
            usage();
    }
    if (root.empty() || appSupport.empty()) usage();
    root = bench::fromWorkingFolder(root);
    appSupport = bench::fromWorkingFolder(appSupport);
    if (questions.empty())
        questions = {"photos last year", "photos receipts last month", "screenshots yesterday",
                     "photos \"total\"", "dog photos"};
    std::filesystem::create_directories(appSupport);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char arg0[] = "tarnix-bench";
    char* qtArgv[] = {arg0, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    tarnix::settings::UserPaths paths = tarnix::settings::UserPaths::current();
    paths.appSupportDir = appSupport;
    tarnix::settings::SettingsStore store(appSupport + "/bench-settings.json", paths,
                                          [](std::string_view) {});
    store.update([&](tarnix::settings::Settings& s) {
        s.roots = {{"photos", root, true, false, std::nullopt}};
    });
    tarnix::engine_client::StoredRoots roots;
    EngineClient::Options o;
    o.store = &store;
    o.followSaves = true;
    o.roots = &roots;
    o.appSupport = appSupport;
    o.home = paths.home;
    EngineClient client(std::move(o));
    const Clock::time_point t0 = Clock::now();
    // Ready, or refused (a root that is not there): then there is nothing to
    // measure.
    waitFor([&] {
        const TarnixIndexState state = client.status().state;
        return state == TarnixIndexState::ready || state == TarnixIndexState::error;
    });
    if (client.status().state == TarnixIndexState::error) {
        // The engine has logged why (a root that is not there) just above.
        std::fprintf(stderr, "tarnix-bench photos: no index of %s (%s)\n", root.c_str(),
                     client.status().message.c_str());
        return 1;
    }
    std::printf("%s (ready after %.1f s)\n", client.status().message.c_str(),
                ms(Clock::now() - t0) / 1000.0);

    if (background) backgroundPass(client, appSupport);
    if (run)
        coordinatorRuns(client, appSupport, questions, pdf, typing, list);
    else
        folderSource(client, appSupport, questions);
    caches(appSupport);
    analysisImage(appSupport);
    return 0;
}
