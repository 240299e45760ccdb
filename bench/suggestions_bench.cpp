// suggestions-bench: the suggestion rows of files mode as each keystroke
// builds them on the main thread.
//
//   suggestions-bench [--rounds N]
//
// 2,000 installed applications (names and keywords built from a word list,
// some with accents), the 51 settings panes of the desktop table (padded to
// 51 where the desktop has fewer), the system actions, window layouts,
// commands, two plug-ins, twenty snippets, a running set and a full store of
// 300 use counts in a user-defaults file. Types a table of texts one
// character at a time, N rounds (default 20), and times each keystroke's
// work: the context as the panel fills it and `Suggestions::rows`. Prints
// the first keystroke after start and after a catalogue change (each after
// the catalogue was folded ahead off the main thread, as the panel does;
// goal at most 8 ms each) and the same keystroke folding on the spot; then
// p50, p99 and the maximum over every keystroke and the slowest texts after
// the first round. The goal: p99 at most 2 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include "launcher/suggestions/suggestion_rows.h"
#include "launcher/suggestions/suggestion_uses.h"
#include "percentile.h"

using tarnix::bench::percentile;

namespace {

using Clock = std::chrono::steady_clock;
namespace L = tarnix::launcher;

const char* const kWords[] = {
    "Audio",   "Book",    "Calc",   "Draw",    "Editor",  "Files",    "Games",   "Help",
    "Image",   "Journal", "Keys",   "Lens",    "Mail",    "Notes",    "Office",  "Paint",
    "Query",   "Radio",   "Studio", "Term",    "Utility", "Video",    "Web",     "Xplorer",
    "Zoom",    "Café",    "Écran",  "Mixer",   "Photo",   "Sync",     "Backup",  "Chat",
    "Monitor", "Viewer",  "Player", "Scanner", "Writer",  "Designer", "Tracker", "Manager"};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

std::vector<L::AppCatalog::App> applications(std::size_t count) {
    std::vector<L::AppCatalog::App> apps;
    apps.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        L::AppCatalog::App a;
        const char* first = kWords[i % kWordCount];
        const char* second = kWords[(i / kWordCount + i) % kWordCount];
        a.name = std::string(first) + " " + second + (i % 3 ? "" : " " + std::to_string(i));
        const std::string id = "org.example.app" + std::to_string(i);
        a.path = "/usr/share/applications/" + id + ".desktop";
        a.bundleId = id + ".desktop";
        a.keywords = {std::string(second) + " tool", "generic " + std::string(first), id,
                      std::string(kWords[(i * 7) % kWordCount]),
                      std::string(kWords[(i * 11) % kWordCount]) + ";extra"};
        a.icon = "app" + std::to_string(i);
        a.wmClass = std::string(first) + second;
        a.executable = "app" + std::to_string(i);
        apps.push_back(std::move(a));
    }
    L::AppCatalog::App calc;
    calc.name = "Calculator";
    calc.path = "/usr/share/applications/org.gnome.Calculator.desktop";
    apps.back() = calc;
    return apps;
}

std::vector<L::SettingsPane> panes() {
    std::vector<L::SettingsPane> out = L::SettingsPanes::all(L::SettingsDesktop::gnome);
    for (std::size_t i = out.size(); i < 51; ++i) {
        L::SettingsPane p = out[i % out.size()];
        p.title += " " + std::to_string(i);
        p.url += std::to_string(i);
        out.push_back(std::move(p));
    }
    out.resize(51);
    return out;
}

std::vector<std::string> typedTexts() {
    return {"firefox",     "visual studio code",
            "term",        "settings",
            "lock screen", "2+2",
            "volume",      "cafe",
            "écran",       "zzz",
            "left half",   "photo viewer 42",
            "sig",         "a",
            "mail notes",  "display",
            "timer 5m",    "define word",
            "quit",        "bluetooth"};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 20;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);

    const std::vector<L::AppCatalog::App> apps = applications(2000);
    const std::vector<L::SettingsPane> paneList = panes();
    std::unordered_set<std::string> running;
    for (std::size_t i = 0; i < apps.size(); i += 100) running.insert(apps[i].path);
    std::vector<tarnix::settings::Snippet> snippets(20);
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        snippets[i].id.bytes[15] = static_cast<std::uint8_t>(i);
        snippets[i].keyword = "sig" + std::to_string(i);
        snippets[i].expansion = "Best regards,\nSomeone " + std::to_string(i);
    }

    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    L::SuggestionUses uses(defaults);
    for (std::size_t i = 0; i < 300; ++i)
        for (std::size_t n = 0; n <= i % 6; ++n) uses.record("app:" + apps[i * 5].path);

    std::vector<L::AppCatalog::App> catalogue = apps;
    std::uint64_t generation = 1;
    L::SuggestionCandidateCache cache;
    const auto context = [&] {
        L::SuggestionContext c;
        c.apps = catalogue;
        c.appsGeneration = generation;
        c.panes = paneList;
        c.runningPaths = &running;
        c.commands.hasPreviousApplication = true;
        c.commands.contentIndexing = true;
        c.commands.semanticIndexing = true;
        c.commands.plugins = {{"GitHub", "gh"}, {"Jira", "jira"}};
        c.uses = &uses;
        c.snippets = snippets;
        c.cache = &cache;
        return c;
    };
    const auto timedKeystroke = [&](const std::string& typed) {
        const Clock::time_point start = Clock::now();
        L::Suggestions::rows(typed, context());
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // The panel folds the catalogue off the main thread at start and after
    // each change of it; the user's first keystroke comes after that work.
    cache.prepareAhead(context());
    QThreadPool::globalInstance()->waitForDone();
    const double afterStart = timedKeystroke("f");
    catalogue.push_back(apps.front());
    catalogue.back().name = "Freshly Installed";
    catalogue.back().path = "/usr/share/applications/fresh.desktop";
    ++generation;
    cache.prepareAhead(context());
    QThreadPool::globalInstance()->waitForDone();
    const double afterChange = timedKeystroke("fr");
    // The same without the work ahead: the keystroke folds every candidate.
    ++generation;
    const double unprepared = timedKeystroke("f");
    std::printf(
        "first keystroke after start %.3f ms, after a catalogue change %.3f ms (folding on the "
        "keystroke instead: %.3f ms)\n",
        afterStart, afterChange, unprepared);

    std::vector<double> micros;
    std::map<std::string, double> slowest;  // by typed text, over the rounds
    std::size_t rows = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const std::string& text : typedTexts()) {
            for (std::size_t n = 1; n <= text.size(); ++n) {
                if ((static_cast<unsigned char>(text[n - 1]) & 0xC0) == 0x80) continue;
                std::size_t end = n;
                while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                    ++end;
                const std::string typed = text.substr(0, end);
                const Clock::time_point start = Clock::now();
                rows += L::Suggestions::rows(typed, context()).size();
                micros.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                if (r > 0) slowest[typed] = std::max(slowest[typed], micros.back());
            }
        }
    }
    const double max = *std::max_element(micros.begin(), micros.end());
    const double p50 = percentile(micros, 0.5);
    const double p99 = percentile(micros, 0.99);
    std::printf(
        "%zu keystrokes (%d rounds, %zu applications, %zu panes, %zu rows): p50 %.3f ms, "
        "p99 %.3f ms, max %.3f ms\n",
        micros.size(), rounds, apps.size(), paneList.size(), rows, p50 / 1000, p99 / 1000,
        max / 1000);
    // Which texts cost most after the first round, and where (quick
    // commands read files of their own).
    std::vector<std::pair<double, std::string>> worst;
    for (const auto& [text, us] : slowest) worst.emplace_back(us, text);
    std::sort(worst.rbegin(), worst.rend());
    std::printf("slowest texts:");
    for (std::size_t i = 0; i < worst.size() && i < 5; ++i)
        std::printf(" \"%s\" %.3f ms%s", worst[i].second.c_str(), worst[i].first / 1000,
                    i + 1 < 5 ? "," : "");
    std::printf("\n");
    return 0;
}
