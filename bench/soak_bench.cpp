// tarnix-soak: the program left running under a busy user's changes, measured.
//
//   tarnix-soak [--minutes M] [--files N] [--pdfs P] [--pdf-bytes S] [--burst B] WORKDIR
//
// Makes WORKDIR/home, the program's fresh home, and WORKDIR/tree: N small
// text files in folders of 100 (default 20,000), P files named .pdf that
// hold only S zero bytes (default 2,000 of 4,096), and a folder of files that get
// edited. Starts the real program offscreen (Application: its settings with
// the tree as the one folder and content indexing on, the helper from beside
// this program) and, for M minutes (default 10), while it runs:
//   - every 2 s, five files are made, one renamed, one deleted and one
//     rewritten (by a process of its own, forked before the program starts);
//   - at a tenth and at half of the run, a burst of B files (default 25,000)
//     in a folder of its own, deleted 90 s later;
//   - every 40 s, "report" is searched, its first hit selected and Ctrl+J
//     pressed: how long the ask card stays open while only the index
//     changes (watched for 20 s at most);
//   - 20 s after each burst is deleted, a file is edited with a new word and
//     the helper killed (SIGKILL) 2 s later: how long until "content:" finds
//     the new word (300 s at most);
// then prints the card's lives, this process's processor time per minute
// (the engine, PDF reading and the helper's supervision; the helper and the
// changes run in processes of their own), the records the last snapshot
// holds beside the entries that exist (what a restart maps), the
// edit-to-searchable times, and the sizes of history.log,
// content.sqlite-wal and tarnix.log (at the end, and the largest seen at
// the end of a minute) with the count of its lines about refused PDF
// answers.
//
// The same source builds against any version of the program: run it from
// the build of each and compare (bench/README.md).
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "application.h"
#include "chrome/search_field.h"
#include "index/snapshot_format.h"
#include "panel/ask_selection_card_host.h"
#include "panel/panel_controller.h"
#include "settings/settings_store.h"
#include "settings/user_paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    double minutes = 10;
    int files = 20'000;
    int pdfs = 2'000;
    int pdfBytes = 4'096;
    int burst = 25'000;
    std::string work;
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

const char* const kWords[] = {"report",  "invoice", "budget", "meeting", "plan",  "draft",
                              "summary", "notes",   "review", "memo",    "quote", "letter"};

// ---- the changes, in a process of their own -------------------------------------

// Commands on the pipe: 'b' (make the next burst), 'r' (delete the oldest
// burst), 'e' + a word + '\n' (edit the edited file), 'q' (stop). Each is
// answered with one byte when done.
void changesLoop(const std::string& tree, int burstFiles, int in, int out) {
    const std::string churn = tree + "/churn";
    fs::create_directories(churn);
    std::mt19937 rng(7);
    long made = 0;
    std::vector<std::string> present;
    int nextBurst = 0;
    int oldestBurst = 0;
    for (;;) {
        pollfd p{in, POLLIN, 0};
        const int ready = ::poll(&p, 1, 2000);
        if (ready == 0) {
            for (int i = 0; i < 5; ++i) {
                const std::string name = churn + "/new-" + std::to_string(made++) + ".txt";
                writeFile(name, std::string(kWords[made % 12]) + " churn " + std::to_string(made));
                present.push_back(name);
            }
            if (present.size() > 3) {
                const std::size_t at = rng() % present.size();
                const std::string to = present[at] + ".moved";
                ::rename(present[at].c_str(), to.c_str());
                present[at] = to;
                const std::size_t gone = rng() % present.size();
                ::unlink(present[gone].c_str());
                present.erase(present.begin() + static_cast<std::ptrdiff_t>(gone));
                writeFile(present[rng() % present.size()], "rewritten " + std::to_string(made));
            }
            continue;
        }
        char c = 0;
        if (::read(in, &c, 1) != 1 || c == 'q') break;
        if (c == 'b') {
            const std::string dir = tree + "/burst-" + std::to_string(nextBurst++);
            fs::create_directories(dir);
            for (int i = 0; i < burstFiles; ++i)
                writeFile(dir + "/f" + std::to_string(i) + ".txt", "burst");
        } else if (c == 'r') {
            std::error_code ec;
            fs::remove_all(tree + "/burst-" + std::to_string(oldestBurst++), ec);
        } else if (c == 'e') {
            std::string word;
            for (char w; ::read(in, &w, 1) == 1 && w != '\n';) word.push_back(w);
            writeFile(tree + "/edited/e0.txt", "edited now: " + word + "\n");
        }
        (void)!::write(out, &c, 1);
    }
    ::_exit(0);
}

struct Changes {
    pid_t pid = -1;
    int to = -1;
    int from = -1;
    void send(const std::string& command) const {
        (void)!::write(to, command.data(), command.size());
        char c = 0;
        (void)!::read(from, &c, 1);
    }
};

Changes startChanges(const std::string& tree, int burstFiles) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(down[1]);
        ::close(up[0]);
        changesLoop(tree, burstFiles, down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    return {pid, down[1], up[0]};
}

// ---- the program -------------------------------------------------------------------

void makeTree(const Options& o, const std::string& tree) {
    for (int i = 0; i < o.files; ++i) {
        const std::string dir = tree + "/docs/d" + std::to_string(i / 100);
        if (i % 100 == 0) fs::create_directories(dir);
        writeFile(dir + "/" + kWords[i % 12] + "-" + std::to_string(i) + ".txt",
                  std::string(kWords[(i * 7) % 12]) + " text of file " + std::to_string(i) + "\n");
    }
    fs::create_directories(tree + "/scans");
    for (int i = 0; i < o.pdfs; ++i)
        writeFile(tree + "/scans/scan-" + std::to_string(i) + ".pdf",
                  std::string(static_cast<std::size_t>(o.pdfBytes), '\0'));
    fs::create_directories(tree + "/edited");
    writeFile(tree + "/edited/e0.txt", "nothing yet\n");
}

// Runs the event loop for `s` seconds, asleep while no event comes, as the
// program's own loop is: the benchmark adds no processor time of its own.
void runFor(double s) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(s * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::optional<pid_t> helperPid() {
    const pid_t self = ::getpid();
    DIR* d = ::opendir("/proc");
    if (!d) return std::nullopt;
    std::optional<pid_t> found;
    while (dirent* e = ::readdir(d)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), {});
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == self && comm.rfind("tarnix-helper", 0) == 0) found = std::atoi(e->d_name);
    }
    ::closedir(d);
    return found;
}

using tarnix::panel::PanelController;

// Types `text` into the search field as the user does, and waits (up to
// `limit` s) until the panel shows hits for it; the hits' paths.
std::vector<std::string> search(PanelController& panel, const QString& text, double limit) {
    QLineEdit* field = panel.searchField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    const Clock::time_point start = Clock::now();
    while (seconds(Clock::now() - start) < limit) {
        if (panel.session().shownQuery() == text.toStdString() && !panel.session().hits().empty())
            break;
        runFor(0.05);
    }
    std::vector<std::string> paths;
    for (const auto& h : panel.session().hits()) paths.push_back(h.path);
    return paths;
}

// Selects the first hit of "report" and presses Ctrl+J: the seconds the
// card stays open, watched for at most 20.
std::optional<double> cardLife(PanelController& panel) {
    if (search(panel, QStringLiteral("report"), 10).empty()) return std::nullopt;
    QTest::keyClick(panel.searchField(), Qt::Key_J, Qt::ControlModifier);
    if (!panel.askHost()->isShowingCard()) return std::nullopt;
    const Clock::time_point opened = Clock::now();
    while (panel.askHost()->isShowingCard() && seconds(Clock::now() - opened) < 20) runFor(0.02);
    const double life = seconds(Clock::now() - opened);
    panel.askHost()->hide();
    return life;
}

// Edits the file with a new word, kills the helper 2 s later and searches
// "content:" for the word until it is found: the seconds from the edit.
std::optional<double> editAfterKill(PanelController& panel, const Changes& changes,
                                    const std::string& tree, int round) {
    const std::string word = "zqx" + std::to_string(round) + "edit" + std::to_string(::getpid());
    const Clock::time_point edited = Clock::now();
    changes.send("e" + word + "\n");
    runFor(2);
    if (const std::optional<pid_t> helper = helperPid()) ::kill(*helper, SIGKILL);
    const std::string want = tree + "/edited/e0.txt";
    while (seconds(Clock::now() - edited) < 300) {
        const std::vector<std::string> hits =
            search(panel, QString::fromStdString("content:" + word), 1);
        if (std::find(hits.begin(), hits.end(), want) != hits.end())
            return seconds(Clock::now() - edited);
        runFor(0.25);
    }
    return std::nullopt;
}

std::uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

int linesWith(const std::string& path, const std::string& needle) {
    std::ifstream f(path);
    int n = 0;
    for (std::string line; std::getline(f, line);)
        if (line.find(needle) != std::string::npos) ++n;
    return n;
}

std::string list(const std::vector<double>& v) {
    std::string out;
    for (const double x : v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.1f", out.empty() ? "" : ", ", x);
        out += buf;
    }
    return out.empty() ? "none" : out;
}

int run(const Options& o) {
    const std::string home = o.work + "/home";
    const std::string tree = o.work + "/tree";
    // Only what an earlier run here made.
    for (const std::string& made : {home, tree, o.work + "/run"}) fs::remove_all(made);
    fs::create_directories(home + "/.config");
    fs::create_directories(o.work + "/run");
    ::chmod((o.work + "/run").c_str(), 0700);
    std::printf("making the tree: %d files, %d PDFs of zeros\n", o.files, o.pdfs);
    makeTree(o, tree);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (o.work + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("TARNIX_APP_SUPPORT");
    ::unsetenv("WAYLAND_DISPLAY");

    // Forked before any thread exists.
    const Changes changes = startChanges(tree, o.burst);

    const tarnix::settings::UserPaths& paths = tarnix::settings::UserPaths::current();
    {
        fs::create_directories(paths.appSupportDir);
        tarnix::settings::SettingsStore store(paths.settingsFile(), paths, [](std::string_view) {});
        store.updateAndSave([&](tarnix::settings::Settings& s) {
            s.roots = {{"tree", tree, true, false, std::nullopt}};
            s.indexContent = true;
        });
    }
    int argc = 1;
    char arg0[] = "tarnix";
    char* argv[] = {arg0, nullptr};
    tarnix::Application application(argc, argv);
    while (!application.panel()) runFor(0.05);
    PanelController& panel = *application.panel();
    panel.show();

    const Clock::time_point start = Clock::now();
    const double total = o.minutes * 60;
    const auto at = [&] { return seconds(Clock::now() - start); };
    std::vector<double> cards, edits, cpuPerMinute;
    int cardsClosedEarly = 0;
    double lastCpu = cpuSeconds();
    double lastCpuAt = 0;
    const double firstCpu = lastCpu;
    double nextMinute = 60, nextCard = 40;
    const std::string historyFile = paths.indexDir() + "/history.log";
    const std::string walFile = paths.indexDir() + "/content.sqlite-wal";
    const std::string log = paths.appSupportDir + "/tarnix.log";
    std::uintmax_t largestHistory = 0, largestWal = 0, largestLog = 0;
    std::vector<double> bursts{total / 10, total / 2};
    std::vector<double> removals, editRounds;
    int round = 0;
    while (at() < total) {
        runFor(0.2);
        const double now = at();
        if (now >= nextMinute) {
            // Per minute of the time since the last reading: an edit round
            // holds this loop for up to 300 s.
            const double cpu = cpuSeconds();
            cpuPerMinute.push_back((cpu - lastCpu) * 60 / (now - lastCpuAt));
            lastCpu = cpu;
            lastCpuAt = now;
            nextMinute = now + 60;
            largestHistory = std::max(largestHistory, sizeOf(historyFile));
            largestWal = std::max(largestWal, sizeOf(walFile));
            largestLog = std::max(largestLog, sizeOf(log));
        }
        if (!bursts.empty() && now >= bursts.front()) {
            bursts.erase(bursts.begin());
            changes.send("b");
            removals.push_back(at() + 90);
            std::printf("%6.0f s: burst of %d files made\n", at(), o.burst);
        }
        if (!removals.empty() && now >= removals.front()) {
            removals.erase(removals.begin());
            changes.send("r");
            editRounds.push_back(at() + 20);
            std::printf("%6.0f s: burst deleted\n", at());
        }
        if (!editRounds.empty() && now >= editRounds.front()) {
            editRounds.erase(editRounds.begin());
            const std::optional<double> s = editAfterKill(panel, changes, tree, round++);
            edits.push_back(s.value_or(-1));
            std::printf("%6.0f s: edit searchable after a helper kill in %.1f s\n", at(),
                        s.value_or(-1));
        }
        if (now >= nextCard) {
            nextCard = now + 40;
            if (const std::optional<double> life = cardLife(panel)) {
                cards.push_back(*life);
                if (*life < 20) ++cardsClosedEarly;
            }
        }
    }
    changes.send("q");
    ::waitpid(changes.pid, nullptr, 0);

    std::ifstream f(paths.indexDir() + "/" + tarnix::snapshot::kFileName, std::ios::binary);
    tarnix::snapshot::Header h{};
    f.read(reinterpret_cast<char*>(&h), sizeof h);
    const std::uint32_t liveEntries =
        h.file_count + h.directory_count + h.package_count + h.symlink_count;
    double cpuMax = 0;
    for (const double c : cpuPerMinute) cpuMax = std::max(cpuMax, c);
    std::printf("\n== %.0f minutes, %d files, %d PDFs of %d zero bytes, bursts of %d ==\n",
                o.minutes, o.files, o.pdfs, o.pdfBytes, o.burst);
    std::printf("ask card open (s, of 20 watched): %s; closed by itself %d of %zu\n",
                list(cards).c_str(), cardsClosedEarly, cards.size());
    std::printf(
        "processor time of the program per minute: mean %.1f s, max %.1f s (%zu minutes: "
        "%s)\n",
        lastCpuAt > 0 ? (lastCpu - firstCpu) * 60 / lastCpuAt : 0.0, cpuMax, cpuPerMinute.size(),
        list(cpuPerMinute).c_str());
    std::printf("snapshot gen %llu: %u record slots for %u entries that exist (%u dead)\n",
                static_cast<unsigned long long>(h.generation), h.record_slots - 1, liveEntries,
                h.record_slots - 1 - liveEntries);
    std::printf("edit searchable after a helper kill (s; -1 not within 300): %s\n",
                list(edits).c_str());
    std::printf(
        "history.log %ju B, content.sqlite-wal %ju B, tarnix.log %ju B (%d lines about "
        "refused PDF answers)\n",
        sizeOf(historyFile), sizeOf(walFile), sizeOf(log), linesWith(log, "pdfskip"));
    std::printf(
        "largest at the end of a minute: history.log %ju B, content.sqlite-wal %ju B, "
        "tarnix.log %ju B\n",
        largestHistory, largestWal, largestLog);
    std::fflush(stdout);
    // As the program does at quit: its threads end with the process.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--minutes" && value) {
            o.minutes = std::atof(argv[++i]);
        } else if (a == "--files" && value) {
            o.files = std::atoi(argv[++i]);
        } else if (a == "--pdfs" && value) {
            o.pdfs = std::atoi(argv[++i]);
        } else if (a == "--pdf-bytes" && value) {
            o.pdfBytes = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--burst" && value) {
            o.burst = std::atoi(argv[++i]);
        } else if (!a.empty() && a[0] != '-' && o.work.empty()) {
            o.work = a;
        } else {
            o.work.clear();
            break;
        }
    }
    if (o.work.empty()) {
        std::fprintf(stderr,
                     "usage: tarnix-soak [--minutes M] [--files N] [--pdfs P] [--pdf-bytes S] "
                     "[--burst B] WORKDIR\n");
        return 2;
    }
    return run(o);
}
