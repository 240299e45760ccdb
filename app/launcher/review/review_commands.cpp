/*
 * Answers a typed query with launcher rows. rows() compares the trimmed, lower-cased query with
 * the command words in turn and fills one list from the presets, the downloads folder, the
 * project's index or the source locations in a text. Listing the downloads and checking that
 * locations exist happen during the call, while reading a project is left to the RepoScanner,
 * whose index may be absent or older than the files. Since the scanner has no lock, rows() has to
 * run on the scanner's thread.
 */
#include "launcher/review/review_commands.h"

#include <sys/stat.h>

#include <QString>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "launcher/review/error_frames.h"
#include "launcher/review/repo_scan.h"

namespace tarnix::launcher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using A = LauncherAction;

constexpr std::size_t kRowsPerCommand = 8;
constexpr std::size_t kOldDownloadsKept = 500;

// The filename() of a path that ends in a slash is empty, so one trailing slash is dropped first:
// "/work/app/" gives "app".
std::string lastComponent(const std::string& path) {
    const std::string trimmed =
        path.ends_with('/') && path.size() > 1 ? path.substr(0, path.size() - 1) : path;
    return fs::path(trimmed).filename().string();
}

// `source` goes into the row id, so the same location found on the clipboard and in the typed text
// gets two different ids.
std::vector<LauncherRow> frameRows(const std::vector<ErrorFrame>& frames,
                                   const std::string& source) {
    std::vector<LauncherRow> out;
    for (const ErrorFrame& f : frames) {
        if (out.size() >= kRowsPerCommand) break;
        const std::string line = std::to_string(f.line);
        out.push_back(textRow("review.frame." + source + "." + f.path + ":" + line,
                              lastComponent(f.path), "Line " + line, "exclamationmark.triangle",
                              A::OpenAtLine{f.path, f.line}, "Error"));
    }
    return out;
}

}  // namespace

const std::vector<PresetQuery>& OrganizeCommands::presetQueries() {
    static const std::vector<PresetQuery> presets{
        {"Large files", "kind:file size:>100mb"},
        {"Very large files", "kind:file size:>1gb"},
        {"Archives and disk images", "ext:zip,dmg,pkg,iso"}};
    return presets;
}

OldDownloadsReview OrganizeCommands::oldDownloads(const std::string& folder, int olderThanDays,
                                                  Clock::time_point now) {
    OldDownloadsReview review;
    // A negative count is taken as 0, which puts the cutoff at `now`. The cutoff is thus never in
    // the future, and each listed file has an age above zero.
    const int days = std::max(olderThanDays, 0);
    // 30 days are 30 * 86400 = 2592000 seconds. The product is formed in 64 bits, as a 32-bit int
    // would overflow from 24856 days on.
    const auto cutoff = now - std::chrono::seconds(std::int64_t{days} * 86400);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        review.summary = "Could not read " + folder + ".";
        return review;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;  // links and folders too
        // The clock's own duration may be coarser than nanoseconds, so the sum needs an explicit
        // cast.
        const auto modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // A file modified exactly at the cutoff is not yet older than it and stays out.
        if (modified >= cutoff) continue;
        OldDownload d;
        d.name = name;
        d.size = static_cast<std::uint64_t>(st.st_size);
        d.age = std::chrono::duration<double>(now - modified).count();
        d.path = it->path().string();
        // The cast drops the fraction, so 41.9 days read as "41 days".
        d.description = name + ", " + std::to_string(d.size) + " bytes, " +
                        std::to_string(static_cast<std::int64_t>(d.age / 86400)) + " days";
        review.items.push_back(std::move(d));
    }
    // Names are unique within a folder, so the tie-break leaves no two items equal. The cut at 500
    // then gives the same files in the same order whatever order the folder was listed in.
    const auto older = [](const OldDownload& a, const OldDownload& b) {
        if (a.age != b.age) return a.age > b.age;
        return a.name < b.name;
    };
    // The 500 oldest of all, not the first 500 listed.
    if (review.items.size() > kOldDownloadsKept) {
        // Sorts only the part that is kept; the order of the rest does not matter, as resize()
        // drops it.
        std::partial_sort(review.items.begin(), review.items.begin() + kOldDownloadsKept,
                          review.items.end(), older);
        review.items.resize(kOldDownloadsKept);
        review.truncated = true;
    } else {
        std::stable_sort(review.items.begin(), review.items.end(), older);
    }
    if (review.truncated) {
        review.summary = "showing " + std::to_string(kOldDownloadsKept);
    } else {
        const std::size_t n = review.items.size();
        review.summary = std::to_string(n) + (n == 1 ? " file" : " files") + " older than " +
                         std::to_string(days) + " days";
    }
    return review;
}

std::vector<LauncherRow> ReviewCommands::rows(std::string_view query,
                                              const std::optional<std::string>& repoRoot) const {
    const QString t =
        QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed();
    // Only for comparing with the command words. `t` keeps the typed case, which the paths in a
    // typed location need.
    const QString w = t.toLower();
    const bool haveRoot = repoRoot && !repoRoot->empty();
    std::vector<LauncherRow> out;
    if (w == u"organize" || w == u"large files") {
        for (const PresetQuery& p : OrganizeCommands::presetQueries())
            out.push_back(textRow("review.query." + p.query, p.title, p.query,
                                  "line.3.horizontal.decrease.circle", A::SetQuery{p.query},
                                  "Review"));
    }
    if (w == u"old downloads" || w == u"downloads older than 30 days") {
        const OldDownloadsReview review =
            OrganizeCommands::oldDownloads(links_.downloadsFolder, 30, links_.now());
        // The list is also empty when the folder could not be read; the summary in the subtitle
        // then says so.
        if (review.items.empty())
            out.push_back(textRow("review.downloads.empty", "No downloads older than 30 days",
                                  review.summary, "tray", A::None{}, "Review"));
        for (std::size_t i = 0; i < review.items.size() && i < kRowsPerCommand; ++i) {
            const OldDownload& d = review.items[i];
            out.push_back(textRow(
                "review.download." + d.path, d.name, d.description, "doc",
                A::OpenUrl{
                    QUrl::fromLocalFile(QString::fromStdString(d.path)).toString().toStdString()},
                "Review", std::to_string(static_cast<std::int64_t>(d.age / 86400)) + "d"));
        }
    }
    const bool todos = (w == u"todos" || w == u"todo") && haveRoot;
    // A prefix is required: the query is trimmed, so "symbols" alone has lost its space and gives
    // no rows here.
    const bool symbols =
        (w.startsWith(QStringLiteral("symbols ")) || w.startsWith(QStringLiteral("sym "))) &&
        haveRoot;
    if (todos || symbols) {
        // Each call also starts a pass over the project's files, or notes one to follow the pass
        // that is running. The pointer is used only within this call, because a later pass
        // replaces the index behind it.
        const RepoIndex* index = links_.scanner->index(*repoRoot);
        if (!index) {
            out.push_back(textRow("review.loading", "Reading this project…",
                                  lastComponent(*repoRoot), "hourglass", A::None{}, "Review"));
        } else if (todos) {
            if (index->todos.empty())
                out.push_back(textRow("review.todos.empty", "No TODOs in this project",
                                      lastComponent(*repoRoot), "checklist", A::None{}, "Review"));
            for (std::size_t i = 0; i < index->todos.size() && i < kRowsPerCommand; ++i) {
                const TodoItem& item = index->todos[i];
                const std::string line = std::to_string(item.line);
                out.push_back(textRow("review.todo." + item.path + ":" + line,
                                      item.tag + " " + item.text,
                                      lastComponent(item.path) + ":" + line, "checklist",
                                      A::OpenAtLine{item.path, item.line}, "Review"));
            }
        } else {
            // Cut at the first space of `t` itself: "sym Foo" has it at 3, so the prefix is "Foo".
            // matchingSymbols() trims further spaces and ignores case.
            const std::string prefix = t.mid(t.indexOf(u' ') + 1).toStdString();
            const std::vector<RepoSymbol> found = matchingSymbols(*index, prefix);
            for (std::size_t i = 0; i < found.size() && i < kRowsPerCommand; ++i) {
                const std::string line = std::to_string(found[i].line);
                out.push_back(textRow("review.sym." + found[i].path + ":" + line, found[i].name,
                                      lastComponent(found[i].path) + ":" + line, "function",
                                      A::OpenAtLine{found[i].path, found[i].line}, "Symbol"));
            }
        }
    }
    if (w == u"errors" || w == u"stack") {
        // Without a clipboard callback the text is empty, the same as for an empty clipboard.
        const std::string clip = links_.clipboardText ? links_.clipboardText() : std::string();
        for (LauncherRow& r : frameRows(
                 ErrorFrames::existingFrames(ErrorFrames::parse(clip, repoRoot, false)), "clip"))
            out.push_back(std::move(r));
        return out;
    }
    // Not tied to a command word, so this also runs for a query such as "sym a:3" that a branch
    // above has already handled.
    if (t.contains(u':')) {
        for (LauncherRow& r : frameRows(
                 ErrorFrames::existingFrames(ErrorFrames::parse(t.toStdString(), repoRoot, false)),
                 "query"))
            out.push_back(std::move(r));
    }
    return out;
}

}  // namespace tarnix::launcher
