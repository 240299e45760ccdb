/*
 * Produces a tree entry by entry from one random state, holding a current folder that mostly stays
 * put, sometimes moves up and sometimes jumps. `dirs` lists the folders that can receive entries,
 * `taken` the paths already used, and the callback receives each entry as soon as it is made.
 * Every draw advances the shared state, so adding, removing or reordering one changes the entries
 * after it.
 */
#include "tree_model.h"

#include <array>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace treegen {
namespace {

// splitmix64: tiny, well mixed, identical everywhere.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be 0, because it is the divisor; the result lies in 0 to n - 1.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    bool percent(std::uint32_t p) { return below(100) < p; }
    template <class A>
    const auto& pick(const A& a) {
        return a[below(static_cast<std::uint32_t>(std::size(a)))];
    }
};

// These must stay non-empty lower-case ASCII words: baseWord capitalizes the first letter by plain
// character arithmetic.
constexpr std::string_view kWords[] = {
    "report",  "invoice",   "notes",   "draft",   "final",    "budget",    "meeting",  "summary",
    "project", "design",    "photo",   "scan",    "backup",   "archive",   "config",   "readme",
    "todo",    "plan",      "review",  "client",  "contract", "letter",    "resume",   "thesis",
    "chapter", "figure",    "data",    "results", "analysis", "export",    "import",   "test",
    "main",    "utils",     "index",   "server",  "client",   "model",     "view",     "controller",
    "helper",  "widget",    "schema",  "query",   "parser",   "lexer",     "render",   "image",
    "icon",    "logo",      "banner",  "holiday", "birthday", "wedding",   "trip",     "family",
    "music",   "podcast",   "lecture", "slides",  "proposal", "quarterly", "annual",   "tax",
    "receipt", "statement", "manual",  "guide",   "tutorial", "sample",    "template", "old",
    "new",     "copy",      "release", "build",   "deploy",   "docker",    "kernel",   "driver",
    "network", "storage",   "cache",
};
constexpr std::string_view kFolders[] = {
    "Documents", "Downloads", "Pictures",     "Music",   "Videos",  "Desktop",
    "Projects",  "src",       "docs",         "assets",  "lib",     "include",
    "tests",     "scripts",   "tools",        "data",    "archive", "misc",
    "work",      "personal",  "2023",         "2024",    "2025",    "old",
    "backup",    "notes",     "clients",      "reports", "photos",  "screenshots",
    "invoices",  "papers",    "node_modules", "build",   "dist",    "vendor",
};
constexpr std::string_view kUnicode[] = {
    "Ärger",   "résumé", "Straße", "naïve",      "café",     "日本語",
    "文档",    "Привет", "ﬁle",    "Ｆｏｏ",     "Ångström", "señor",
    "Øresund", "façade", "Ελλάδα", "크리스마스", "jalapeño", "Zürich",
};
// A row is chosen in proportion to its weight, not as a percentage; typicalSize is the base from
// which generate draws a file's size.
struct Ext {
    std::string_view ext;
    std::uint32_t weight;
    std::uint64_t typicalSize;
};
constexpr Ext kExts[] = {
    {"txt", 8, 4000},     {"md", 6, 6000},      {"pdf", 10, 900000}, {"jpg", 14, 2500000},
    {"png", 8, 400000},   {"docx", 5, 60000},   {"xlsx", 3, 40000},  {"cpp", 6, 12000},
    {"h", 5, 3000},       {"py", 5, 8000},      {"js", 6, 9000},     {"ts", 3, 7000},
    {"json", 5, 3000},    {"html", 2, 15000},   {"css", 2, 5000},    {"mp3", 4, 5000000},
    {"mp4", 2, 80000000}, {"zip", 2, 20000000}, {"log", 3, 100000},  {"csv", 3, 50000},
    {"sh", 2, 1500},      {"yaml", 2, 1200},    {"go", 2, 9000},     {"rs", 2, 9000},
    {"heic", 2, 2000000}, {"", 2, 500},
};

// Draws a row by walking the weights and sets *typical to that row's size.
std::string_view pickExt(Rng& r, std::uint64_t* typical) {
    std::uint32_t total = 0;
    for (const auto& e : kExts) total += e.weight;
    std::uint32_t x = r.below(total);
    for (const auto& e : kExts) {
        // The weights add up to 114, so x starts in 0 to 113. For x = 15, txt takes off 8 and md
        // 6, leaving 1, which is below pdf's 10, so pdf is chosen.
        if (x < e.weight) {
            *typical = e.typicalSize;
            return e.ext;
        }
        x -= e.weight;
    }
    *typical = 1000;
    // The loop has already returned for any x below the total, so this only gives the function a
    // value on every path.
    return "txt";
}

std::string baseWord(Rng& r) {
    // These words return before the capitalizing step, which would damage the first byte of a
    // multi-byte character.
    if (r.percent(3)) return std::string(r.pick(kUnicode));
    std::string w(r.pick(kWords));
    if (r.percent(30) && !w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
}

// Varies a base word into common file name shapes. Draws 6 and 7 fall to the default, so about one
// stem in four stays a bare word.
std::string fileStem(Rng& r) {
    std::string s = baseWord(r);
    switch (r.below(8)) {
        case 0:
            s += "_" + std::string(r.pick(kWords));
            break;
        case 1:
            s += "-" + std::to_string(r.below(1000));
            break;
        case 2: {  // dated names: 2019-01-01 .. 2025-12-28
            char buf[16];
            // Days stop at 28 so that each date exists in every month. The text takes 10
            // characters and a terminator, within the buffer's 16.
            std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 2019 + r.below(7), 1 + r.below(12),
                          1 + r.below(28));
            // Half of the dated names drop the word and consist of the date alone.
            s = (r.percent(50) ? s + "_" : std::string()) + buf;
            break;
        }
        case 3:
            s += " " + std::string(r.pick(kWords));
            break;
        case 4:
            s += "_v" + std::to_string(1 + r.below(9));
            break;
        case 5:
            // Replaces the drawn word; starting at 1000 keeps the number at four digits.
            s = "IMG_" + std::to_string(1000 + r.below(9000));
            break;
        default:
            break;
    }
    return s;
}

struct Dir {
    std::string path;
    std::uint32_t depth;
    // An index into `dirs` rather than a pointer, since the vector reallocates as it grows.
    std::size_t parent;
};

}  // namespace

void generate(std::uint64_t count, std::uint64_t seed, const std::function<void(const Entry&)>& fn,
              Layout layout) {
    // Adding 1 after the multiplication gives seed 0 a nonzero starting state.
    Rng r{seed * 0x2545F4914F6CDD1Dull + 1};
    std::vector<Dir> dirs;
    dirs.push_back({"", 0, 0});  // parent of the root is itself  // the root itself, never emitted
    std::unordered_set<std::string> taken;
    std::uint64_t emitted = 0;
    std::size_t current = 0;

    // Checks the limit before calling fn, so no more than `count` entries go out, even when the
    // limit falls among the files of a repository. False tells the caller to stop.
    auto emit = [&](Entry& e) {
        if (emitted >= count) return false;
        fn(e);
        ++emitted;
        return true;
    };
    // The standard folders count toward `count`; a smaller count ends the run among them.
    if (layout == Layout::standard) {
        for (const char* name : kStandardFolders) {
            Entry e{name, true, 1, 0, {}};
            if (!emit(e)) return;
            taken.insert(e.path);
            dirs.push_back({e.path, 1, 0});
        }
    }
    auto unique = [&](const Dir& parent, std::string name) {
        std::string path = parent.path.empty() ? name : parent.path + "/" + name;
        // The insert both tests and reserves the path. A clash puts a number after the whole name,
        // extension included: a second "notes.txt" becomes "notes.txt (2)", a third "notes.txt
        // (3)".
        for (std::uint32_t n = 2; !taken.insert(path).second; ++n) {
            path = (parent.path.empty() ? name : parent.path + "/" + name) + " (" +
                   std::to_string(n) + ")";
        }
        return path;
    };

    while (emitted < count) {
        // Most entries land in the folder we are "working in"; sometimes we jump.
        std::uint32_t jump = r.below(100);
        // Of 100 draws, 8 jump to a random folder, 12 go up a level and 80 stay. Going up from the
        // root stays there, as it is its own parent.
        if (jump < 8) {
            current = r.below(static_cast<std::uint32_t>(dirs.size()));
        } else if (jump < 20) {
            current = dirs[current].parent;  // back up one level
        }
        const bool fixedTop = layout == Layout::standard;
        // Moves the entry from the root to a random other folder. Either condition means dirs
        // holds more than the root, so the range passed to below is not 0.
        if (current == 0 && (fixedTop || dirs.size() > 40)) {  // few top-level entries
            current = 1 + r.below(static_cast<std::uint32_t>(dirs.size() - 1));
        }
        Dir parent = dirs[current];
        bool canNest = parent.depth < 12;
        // Folders get rarer with depth: 80% of entries at the root, 40% one level down, then 9% at
        // depth 2 falling to 3% at depth 8, and 2% beyond. A parent at depth 12 gets files only.
        std::uint32_t dirPercent = parent.depth < 1   ? 80
                                   : parent.depth < 2 ? 40
                                                      : (parent.depth < 9 ? 11 - parent.depth : 2);
        bool makeDir = canNest && r.percent(dirPercent);
        Entry e;
        e.depth = parent.depth + 1;
        if (makeDir) {
            std::string name = r.percent(40) ? std::string(r.pick(kFolders)) : baseWord(r);
            if (r.percent(3)) name = "." + std::string(r.pick(kWords));  // hidden folder
            e.path = unique(parent, name);
            e.isDir = true;
            if (!emit(e)) break;
            Dir d{e.path, e.depth, current};
            dirs.push_back(d);
            // Entering the new folder makes the next entries likely to land in it.
            if (r.percent(45)) current = dirs.size() - 1;
            // A few folders are git repositories with their ignore file.
            if (e.depth >= 2 && e.depth <= 5 && r.percent(2)) {
                // These paths bypass `unique`, which is fine because the enclosing folder was just
                // made and has no children. .git is not added to `dirs`, so no random entries land
                // inside it.
                Entry git{e.path + "/.git", true, e.depth + 1, 0, {}};
                if (!emit(git)) break;
                taken.insert(git.path);
                Entry head{git.path + "/HEAD", false, e.depth + 2, 23, "ref: refs/heads/main\n"};
                if (!emit(head)) break;
                taken.insert(head.path);
                Entry ign{e.path + "/.gitignore", false, e.depth + 1, 0,
                          "*.log\nbuild/\nnode_modules/\n!keep.log\n"};
                ign.size = ign.content.size();
                if (!emit(ign)) break;
                taken.insert(ign.path);
            }
        } else {
            std::uint64_t typical = 0;
            std::string_view ext = pickExt(r, &typical);
            std::string name = fileStem(r);
            if (r.percent(4)) name = "." + name;  // hidden file
            if (!ext.empty()) name += "." + std::string(ext);
            if (r.percent(5) && !ext.empty()) {  // some upper-case extensions
                // Walks only the extension's bytes at the end: in "notes.pdf" i starts at 6,
                // giving "notes.PDF". Digits stay, so mp3 becomes MP3.
                for (std::size_t i = name.size() - ext.size(); i < name.size(); ++i) {
                    if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 32);
                }
            }
            e.path = unique(parent, name);
            // Sizes run from a quarter of the typical size to one and a quarter of it: 1000 to
            // 5000 bytes for txt. The + 1 lets the upper end occur.
            e.size = typical / 4 + r.next() % (typical + 1);
            if (!emit(e)) break;
        }
    }
}

}  // namespace treegen
