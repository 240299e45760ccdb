// tarnix-bench content-index ROOT [--make N] [--kib K] [--work DIR] [--no-recoll]
//
// Indexes the bodies of every file under ROOT from scratch, twice, side by
// side: once with the content indexer (the real content.sqlite and
// semantic.sqlite, a name index built by walking ROOT, and a constant-time
// embedder of 64 dimensions, so the figures are the indexer's own), once
// with recollindex (its own configuration folder, only text/plain indexed,
// no spelling data, "idxniceprio = 0"). Each run is a child process, so its
// wall time includes its start and its walk, and its peak resident memory is
// its own. Prints wall and CPU time (user + system), files/s and MiB/s of
// wall time (sizes of the files indexed), peak RSS (MiB) and database size. The content
// indexer's steps run on the child's main thread at normal priority, like
// recollindex here, rather than on the store's idle-priority thread (other
// load on the machine starves either at idle priority).
//
// --make N first writes N text files of about K KiB each (default 8; sizes
// spread from K/2 to 3K/2) under ROOT, 500 to a folder, with the generated
// text of text_corpus.h. --work DIR holds both databases (default
// ROOT.bench, emptied first). --no-recoll runs the content indexer only.
#include "content_index_cmd.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "content/content.h"
#include "core/embedder.h"
#include "index/index.h"
#include "semantic/store.h"
#include "text_corpus.h"

namespace {

namespace fs = std::filesystem;
using tarnix::index::Kind;

double nowSec() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::uint64_t treeBytes(const fs::path& p) {
    std::uint64_t n = 0;
    std::error_code ec;
    if (!fs::exists(p, ec)) return 0;
    if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
    for (const auto& e : fs::recursive_directory_iterator(p, ec))
        if (e.is_regular_file(ec)) n += e.file_size(ec);
    return n;
}

struct Corpus {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

Corpus measure(const std::string& root) {
    Corpus c;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        ++c.files;
        c.bytes += e.file_size();
    }
    return c;
}

void makeCorpus(const std::string& root, std::size_t n, std::size_t kib) {
    const auto words = benchtext::vocabulary();
    const benchtext::Zipf zipf(words.size());
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i < n; ++i) {
        const fs::path dir = fs::path(root) / ("d" + std::to_string(i / 500));
        if (i % 500 == 0) fs::create_directories(dir);
        const std::size_t bytes = kib * 512 + rng() % (kib * 1024 + 1);
        std::ofstream(dir / ("note" + std::to_string(i) + ".txt"), std::ios::binary)
            << benchtext::makeBody(words, zipf, rng, bytes);
    }
}

// The engine as the indexer sees it, over a name index of ROOT.
class BenchHost final : public tarnix::content::Host {
  public:
    BenchHost(tarnix::semantic::Store* vec) : vec_(vec) {}
    bool idle() override { return true; }
    std::unique_lock<std::mutex> lockIndex() override { return std::unique_lock(lock_); }
    const tarnix::index::Index& index() override { return ix_; }
    bool shouldIndex(std::string_view) override { return true; }
    tarnix::semantic::Store* vectors() override { return vec_; }

    // Records every folder and regular file under `root`.
    void walk(const std::string& root) {
        std::map<std::string, std::uint32_t> dirs;
        dirs[root] = ix_.addRecordFull(0, root, Kind::directory, 0, 0, 0, 0, 0).value();
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) != 0) continue;
            const std::uint32_t parent = dirs.at(e.path().parent_path().string());
            const std::string name = e.path().filename().string();
            const std::int64_t mtime = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
            if (S_ISDIR(st.st_mode)) {
                dirs[e.path().string()] =
                    ix_.addRecordFull(parent, name, Kind::directory, 0, 0, mtime, 0, 0).value();
            } else if (S_ISREG(st.st_mode)) {
                (void)ix_.addRecordFull(parent, name, Kind::file, 0,
                                        static_cast<std::uint64_t>(st.st_size), mtime, 0, 0);
            }
        }
    }

  private:
    std::mutex lock_;
    tarnix::index::Index ix_;
    tarnix::semantic::Store* vec_;
};

int constantEmbed(void*, const char* text, std::size_t len, float* out, std::size_t dim) {
    for (std::size_t i = 0; i < dim; ++i) out[i] = 0.0f;
    out[len > 0 ? static_cast<unsigned char>(text[0]) % dim : 0] = 1.0f;
    return 0;
}

// Exit 0 when every file's body was stored.
int runTarnix(const std::string& root, const std::string& appSupport, std::uint64_t expect) {
    constexpr std::uint64_t kDim = 64;
    tarnix::semantic::setEmbedder(tarnix::semantic::Embedder{constantEmbed, nullptr, kDim, 0});
    auto vec = tarnix::semantic::Store::open(appSupport, true, kDim);
    if (!vec) return 2;
    auto host = std::make_unique<BenchHost>(vec->get());
    host->walk(root);
    // The indexer's own steps on this thread at normal priority: the store's
    // thread would run at idle priority, which other load on the machine
    // starves, while recollindex runs at normal priority.
    auto store = tarnix::content::Content::open(appSupport, true, 0, std::move(host), false);
    if (!store) return 2;
    (*store)->scan();
    while ((*store)->workOnce()) {
    }
    const std::uint64_t files = (*store)->files();
    std::fprintf(stderr, "tarnix: %llu bodies, %u vectors\n",
                 static_cast<unsigned long long>(files), (*vec)->vectorCount());
    store->reset();
    return files == expect ? 0 : 1;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // user + system
    long maxRssKiB = 0;
    int status = -1;
};

Run inChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const double t0 = nowSec();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    Run r;
    int status = 0;
    rusage ru{};
    if (pid > 0 && ::wait4(pid, &status, 0, &ru) == pid) {
        r.seconds = nowSec() - t0;
        r.maxRssKiB = ru.ru_maxrss;
        r.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return r;
}

void row(const char* name, const Run& r, const Corpus& c, std::uint64_t dbBytes, const char* note) {
    const double mib = static_cast<double>(c.bytes) / (1024.0 * 1024.0);
    std::printf("| %-11s | %8.2f | %7.2f | %9.0f | %6.1f | %8.1f | %8.1f | %s%s\n", name, r.seconds,
                r.cpuSeconds, static_cast<double>(c.files) / r.seconds, mib / r.seconds,
                static_cast<double>(r.maxRssKiB) / 1024.0,
                static_cast<double>(dbBytes) / (1024.0 * 1024.0), note,
                r.status == 0 ? "" : " (failed)");
}

}  // namespace

int contentIndexCommand(int argc, char** argv) {
    std::string root, work;
    std::size_t make = 0, kib = 8;
    bool recoll = true;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--make") == 0 && i + 1 < argc) {
            make = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--kib") == 0 && i + 1 < argc) {
            kib = std::max<std::size_t>(1, std::strtoull(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc) {
            work = argv[++i];
        } else if (std::strcmp(argv[i], "--no-recoll") == 0) {
            recoll = false;
        } else if (argv[i][0] != '-' && root.empty()) {
            root = argv[i];
        } else {
            root.clear();
            break;
        }
    }
    if (root.empty()) {
        std::fprintf(stderr,
                     "usage: tarnix-bench content-index ROOT [--make N] [--kib K] [--work DIR] "
                     "[--no-recoll]\n");
        return 2;
    }
    root = fs::absolute(root).lexically_normal().string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (work.empty()) work = root + ".bench";
    if (make > 0) makeCorpus(root, make, kib);
    const Corpus corpus = measure(root);
    std::printf("corpus: %llu files, %.1f MiB\n", static_cast<unsigned long long>(corpus.files),
                static_cast<double>(corpus.bytes) / (1024.0 * 1024.0));

    fs::remove_all(work);
    const std::string tarnixDir = work + "/tarnix";
    const std::string recollDir = work + "/recoll";
    fs::create_directories(tarnixDir);

    std::printf(
        "| indexer     | wall (s) | CPU (s) | files/s   | MiB/s  | peak RSS | DB (MiB) |\n");
    std::printf(
        "|-------------|---------:|--------:|----------:|-------:|---------:|---------:|\n");
    const Run t = inChild([&] { return runTarnix(root, tarnixDir, corpus.files); });
    const std::uint64_t textDb = treeBytes(tarnixDir + "/index/content.sqlite") +
                                 treeBytes(tarnixDir + "/index/content.sqlite-wal");
    const std::uint64_t vecDb = treeBytes(tarnixDir + "/index/semantic.sqlite") +
                                treeBytes(tarnixDir + "/index/semantic.sqlite-wal");
    row("tarnix", t, corpus, textDb, "content.sqlite");
    std::printf(
        "|             |          |         |           |        |          | %8.1f | "
        "semantic.sqlite\n",
        static_cast<double>(vecDb) / (1024.0 * 1024.0));

    if (recoll) {
        fs::create_directories(recollDir);
        std::ofstream(recollDir + "/recoll.conf") << "topdirs = " << root << "\n"
                                                  << "dbdir = " << recollDir << "/xapiandb\n"
                                                  << "indexedmimetypes = text/plain\n"
                                                  << "noaspell = 1\n"
                                                  << "idxniceprio = 0\n"
                                                  << "loglevel = 1\n"
                                                  << "logfilename = " << recollDir << "/log.txt\n";
        const Run r = inChild([&] {
            const int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            ::execlp("recollindex", "recollindex", "-c", recollDir.c_str(), "-z",
                     static_cast<char*>(nullptr));
            return 127;
        });
        row("recollindex", r, corpus, treeBytes(recollDir + "/xapiandb"), "xapiandb");
    }
    return t.status == 0 ? 0 : 1;
}
