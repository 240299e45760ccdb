/*
 * Walks a project folder for source files, pulls to-do markers and definitions out of them line by
 * line, and keeps the result per project. A pass runs on the worker thread: it fingerprints the
 * files first and reads them only if that value or the git revision differs from what is kept.
 * Results travel back as queued calls, so kept_, scanning_ and followUp_ are touched only on the
 * object's own thread and have no lock. index() therefore has to be called on that thread, which
 * needs a running event loop for a pass to end.
 */
#include "launcher/review/repo_scan.h"

#include <sys/stat.h>

#include <QMetaObject>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ignore/ignorefile.h"
#include "launcher/review/icu_pattern.h"

namespace tarnix::launcher {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 7> kSourceExtensions{"swift", "zig", "py", "go",
                                                            "rs",    "ts",  "js"};
constexpr std::array<std::string_view, 5> kSkippedDirectories{".git", "node_modules", "DerivedData",
                                                              "dist", ".build"};
constexpr std::size_t kTodoLimit = 20;
constexpr std::size_t kTodosPerFile = 20;
constexpr std::size_t kSymbolRows = 50;

// ICU patterns: a combining mark belongs to the word it follows.
const IcuPattern& todoPattern() {
    static const IcuPattern p(uR"(\b(TODO|FIXME|HACK|XXX)\b)");
    return p;
}

// Group 1 is the defined name. The keyword has to open the line, which is why the scan trims a
// line before matching. A Go receiver is stepped over: "func (s *Server) Run()" gives "Run".
const IcuPattern& symbolPattern() {
    static const IcuPattern p(
        uR"(^(?:pub\s+fn|func(?:\s*\([^)]*\))?|class|struct|enum|fn|def)\s+([A-Za-z_][A-Za-z0-9_]*))");
    return p;
}

bool isSource(const fs::path& p) {
    std::string ext = p.extension().string();
    if (ext.size() < 2) return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return std::find(kSourceExtensions.begin(), kSourceExtensions.end(), ext) !=
           kSourceExtensions.end();
}

// The lines of a text. LF, CR, VT, FF, U+0085, U+2028 and U+2029 each end
// one; a CR LF pair ends one line, not two.
std::vector<QString> splitLines(const QString& text) {
    std::vector<QString> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)) continue;
        out.push_back(text.mid(start, i - start));
        // In "a\r\nb" the CR at 1 ends "a", the LF at 2 is stepped over and "b" starts at 3.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // The rest after the last break is a line too, even when empty: "a\n" gives "a" and "". No
    // line is dropped, so index + 1 is the line number.
    out.push_back(text.mid(start));
    return out;
}

QString stripSpacesTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > maxBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return std::move(s).str();
}

std::string firstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::vector<std::string> repoSourceFiles(const std::string& root, const RepoScanLimits& limits) {
    std::vector<std::string> out;
    std::error_code ec;
    // symlink_status does not follow links, so a root that is itself a link gives an empty list,
    // as a missing one does.
    if (!fs::is_directory(fs::symlink_status(root, ec))) return out;
    std::vector<fs::path> folders{root};
    while (!folders.empty() && out.size() < limits.files) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end && out.size() < limits.files; it.increment(ec)) {
            const fs::directory_entry& e = *it;
            std::error_code typeError;
            const fs::file_status st = e.symlink_status(typeError);
            if (typeError || fs::is_symlink(st))
                continue;  // never leaves the folder through a link
            const std::string name = e.path().filename().string();
            // The path relative to the root, for the ignore rules. With root "/p" the cut is at 2
            // + 1, with "/p/" at 3 + 0; both turn "/p/a/b.py" into "a/b.py".
            const std::string rel =
                e.path().string().substr(root.size() + (root.ends_with('/') ? 0 : 1));
            if (fs::is_directory(st)) {
                if (std::find(kSkippedDirectories.begin(), kSkippedDirectories.end(), name) !=
                    kSkippedDirectories.end())
                    continue;
                if (ignorefile::gitPathIgnored(root, rel, true)) continue;
                folders.push_back(e.path());
            } else if (fs::is_regular_file(st) && isSource(e.path()) &&
                       !ignorefile::gitPathIgnored(root, rel, false)) {
                out.push_back(e.path().string());
            }
        }
        ec.clear();
    }
    // Directory order is arbitrary. Sorting makes the fingerprint repeatable, as it depends on the
    // order of the paths, and gives the index its file order.
    std::sort(out.begin(), out.end());
    return out;
}

RepoIndex scanRepository(const std::string& root, const RepoScanLimits& limits,
                         std::stop_token stop) {
    RepoIndex index;
    const auto deadline = SteadyClock::now() + limits.duration;
    std::uint64_t bytes = 0;
    ignorefile::forgetGit(root);  // the project's .gitignore as it is now
    const std::vector<std::string> files = repoSourceFiles(root, limits);
    // A full list may have been cut short, so it counts as incomplete even if the project holds
    // exactly that many files.
    if (files.size() >= limits.files) index.complete = false;
    for (const std::string& path : files) {
        // The byte and time limits are checked between files, not within one. With the defaults a
        // scan can therefore read up to one more file of 2 MiB beyond the 128 MiB.
        if (stop.stop_requested() || SteadyClock::now() > deadline || bytes > limits.totalBytes ||
            index.symbols.size() >= limits.symbols) {
            index.complete = false;
            break;
        }
        const std::optional<std::string> raw = readFile(path, limits.fileBytes);
        if (!raw) continue;
        bytes += raw->size();
        // Stateless makes a character cut off at the end of the file an error instead of a wait
        // for more input. The conversion to QString does the decoding, so hasError() has to be
        // asked after it.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text =
            decode(QByteArrayView(raw->data(), static_cast<qsizetype>(raw->size())));
        if (decode.hasError()) continue;  // not UTF-8
        const std::vector<QString> lines = splitLines(text);
        std::size_t fileTodos = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            const auto lineNumber = static_cast<std::int64_t>(i + 1);
            if (index.todos.size() < kTodoLimit && fileTodos < kTodosPerFile) {
                if (const auto m = todoPattern().first(line)) {
                    index.todos.push_back({path, lineNumber, m->captured(1).toStdString(),
                                           stripSpacesTabs(line).toStdString()});
                    ++fileTodos;
                }
            }
            if (index.symbols.size() < limits.symbols) {
                if (const auto m = symbolPattern().first(line.trimmed()))
                    index.symbols.push_back({path, lineNumber, m->captured(1).toStdString()});
            }
        }
    }
    return index;
}

std::uint64_t repoFingerprint(const std::string& root, const RepoScanLimits& limits) {
    // FNV-1a over each file's path, size and modification time.
    ignorefile::forgetGit(root);  // the project's .gitignore as it is now
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (const std::string& path : repoSourceFiles(root, limits)) {
        mix(path.data(), path.size() + 1);  // with its terminator, so paths do not run together
        struct stat st {};
        // A file that vanished since the walk still counts with its path, which is already mixed
        // in.
        if (::lstat(path.c_str(), &st) != 0) continue;
        const std::int64_t facts[] = {static_cast<std::int64_t>(st.st_size), st.st_mtim.tv_sec,
                                      st.st_mtim.tv_nsec};
        mix(facts, sizeof facts);
    }
    return h;
}

std::vector<RepoSymbol> matchingSymbols(const RepoIndex& index, std::string_view query) {
    const QString q =
        QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed().toLower();
    std::vector<RepoSymbol> out;
    for (const RepoSymbol& s : index.symbols) {
        if (out.size() >= kSymbolRows) break;
        if (q.isEmpty() || QString::fromStdString(s.name).toLower().startsWith(q)) out.push_back(s);
    }
    return out;
}

std::string repoRevision(const std::string& root) {
    const fs::path git = fs::path(root) / ".git";
    const std::string head = firstLine(git / "HEAD");
    if (head.rfind("ref: ", 0) != 0) return head;  // a detached HEAD names its commit
    const std::string ref = head.substr(5);
    if (std::string loose = firstLine(git / ref); !loose.empty()) return loose;
    std::ifstream packed(git / "packed-refs");
    // A packed line is the commit, a space and the ref. For "refs/heads/main" (15 characters) a
    // line of 56 gives 56 - 15 - 1 = 40, the length of the hash. The space in the comparison keeps
    // a longer name with the same ending from matching.
    for (std::string line; std::getline(packed, line);)
        if (line.size() > ref.size() && line.ends_with(" " + ref))
            return line.substr(0, line.size() - ref.size() - 1);
    return head;
}

RepoScanner::RepoScanner(RepoScanLimits limits, QObject* parent)
    : QObject(parent), limits_(limits) {}

// worker_ is declared last and so destroyed first: the join happens while the other members and
// the QObject base, which the running lambda still posts to, exist.
RepoScanner::~RepoScanner() = default;  // the worker is asked to stop and joined

// The pointer leads into kept_, whose map nodes do not move when other projects are added. A later
// pass overwrites the index in place, so callers should use the pointer at once and not hold it
// across a return to the event loop.
const RepoIndex* RepoScanner::index(const std::string& root) {
    const std::string revision = repoRevision(root);
    const auto it = kept_.find(root);
    if (scanning_) {
        // Asked while a pass runs: one more pass follows it, so an edit
        // made meanwhile is seen.
        followUp_ = root;
    } else {
        // Same revision: the files' state decides whether to read again.
        std::optional<std::uint64_t> known;
        // Left empty for a new project or a changed revision. An empty value equals no
        // fingerprint, so the worker then reads the files in any case.
        if (it != kept_.end() && it->second.revision == revision) known = it->second.fingerprint;
        scanning_ = root;
        if (worker_.joinable()) worker_.join();  // the last scan has handed its index over
        worker_ =
            std::jthread([this, root, revision, known, limits = limits_](std::stop_token stop) {
                // Taken before the read. An edit made during the read then leaves an older
                // fingerprint beside the index, so the next pass sees a difference and reads
                // again.
                const std::uint64_t fingerprint = repoFingerprint(root, limits);
                if (stop.stop_requested()) return;
                if (known == fingerprint) {
                    // Ends the pass without scanned(). A listener that calls index() on that
                    // signal would otherwise set off one pass after another although no file
                    // changed.
                    QMetaObject::invokeMethod(
                        this, [this] { passEnded(); }, Qt::QueuedConnection);
                    return;
                }
                RepoIndex index = scanRepository(root, limits, stop);
                if (stop.stop_requested()) return;
                QMetaObject::invokeMethod(
                    this,
                    [this, root, revision, fingerprint, index = std::move(index)]() mutable {
                        kept_[root] = Kept{revision, fingerprint, std::move(index)};
                        passEnded();
                        Q_EMIT scanned();
                    },
                    Qt::QueuedConnection);
            });
    }
    // What is ready, also an older state while the new one is read.
    return it != kept_.end() ? &it->second.index : nullptr;
}

void RepoScanner::passEnded() {
    // Cleared before index() is called below; otherwise index() would take that call as made
    // during a pass and only note another follow-up, with no pass left to start it.
    scanning_.reset();
    if (!followUp_) return;
    const std::string root = std::move(*followUp_);
    followUp_.reset();
    index(root);
}

}  // namespace tarnix::launcher

#include "moc_repo_scan.cpp"
