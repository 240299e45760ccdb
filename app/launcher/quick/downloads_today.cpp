/*
 * Answers the "downloads today" command. The listing step reads a folder into paths with creation
 * times, or into a reason why it couldn't. The row step is separate and touches no files: it takes
 * that list, the current time and a calendar, keeps the files created on the current local day and
 * turns the newest into rows. A failed read has a row of its own, so it can't be mistaken for a
 * day without downloads.
 */
#include <cstring>

#include <QUrl>

#include "launcher/quick/quick_commands.h"
#include "launcher/quick/quick_text.h"
#include "platform/files/folder_listing.h"
#include "settings/user_paths.h"
#include "settings/xdg_user_dirs.h"

namespace tarnix::launcher {

using namespace quick;

namespace {

std::string fileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

}  // namespace

bool QuickCommands::isDownloadsToday(std::string_view text) {
    const std::string t = loweredTrimmed(text);
    return t == "downloads today" || t == "downloads from today" || t == "today's downloads" ||
           t == "todays downloads";
}

std::variant<std::vector<QuickCommands::ListedDownload>, QuickCommands::ReadError>
QuickCommands::listDownloads(const std::string& folder) {
    auto listing = platform::listFolder(folder);
    if (const auto* error = std::get_if<platform::FolderError>(&listing)) {
        // Each case returns. A new error kind needs a case here too, otherwise control would reach
        // the std::get below, which throws when the variant holds an error.
        switch (error->kind) {
            case platform::FolderError::Kind::missing:
                return ReadError{"the folder is missing"};
            case platform::FolderError::Kind::notReadable:
                return ReadError{"Tarnix is not allowed to read it"};
            case platform::FolderError::Kind::listing:
                return ReadError{std::strerror(error->error)};
        }
    }
    std::vector<ListedDownload> out;
    // Avoids a double slash when the folder already ends in one, since these paths later become
    // row ids.
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const platform::FolderEntry& e : std::get<std::vector<platform::FolderEntry>>(listing)) {
        // Only regular files with a creation date; a file system that keeps
        // no birth time gives none.
        if (!e.regular || !e.created) continue;
        out.push_back({prefix + e.name, *e.created});
    }
    return out;
}

std::vector<LauncherRow> QuickCommands::rows(const std::vector<ListedDownload>& downloads,
                                             Clock::time_point now, const icu::Calendar& calendar) {
    // Finding the day's bounds moves the calendar, so that is done on a copy and the caller's
    // stays as it was.
    std::unique_ptr<icu::Calendar> cal(calendar.clone());
    const std::optional<UDate> start = startOfDay(*cal, toUDate(now));
    UErrorCode status = U_ZERO_ERROR;
    // The step starts from where startOfDay left the calendar, so the order of these calls
    // matters. On a 23-hour day, adding 24 hours would let in the first hour of tomorrow.
    cal->add(UCAL_DATE, 1, status);  // a day with a clock change keeps its true length
    const UDate end = cal->getTime(status);
    // Without both bounds no row is returned, not even the one saying that nothing was created.
    if (!start || U_FAILURE(status)) return {};
    std::vector<ListedDownload> today;
    // The start is included and the end is not, so a file made exactly at midnight counts for one
    // day only.
    for (const ListedDownload& d : downloads)
        if (toUDate(d.created) >= *start && toUDate(d.created) < end) today.push_back(d);
    // Newest first; files with equal times keep the order of the listing.
    std::ranges::stable_sort(today, std::greater<>(), &ListedDownload::created);
    std::vector<LauncherRow> rows;
    if (today.empty()) {
        rows.push_back(quickRow("arrow.down.circle", "Download", "downloads.empty",
                                "Nothing in Downloads was created today",
                                "Creation date, local calendar", LauncherAction::None{}));
        return rows;
    }
    for (std::size_t i = 0; i < today.size() && i < kDownloadRows; ++i) {
        const std::string& path = today[i].url;
        const std::size_t slash = path.rfind('/');
        // The id holds the whole path, while the title shows just the part after the last slash.
        rows.push_back(quickRow("arrow.down.circle", "Download", "downloads." + path,
                                slash == std::string::npos ? path : path.substr(slash + 1),
                                "Created today · Downloads",
                                LauncherAction::OpenUrl{fileUrl(path)}));
    }
    // The rest is summed up in one extra row, so the result can have kDownloadRows + 1 rows. With
    // 25 files and a limit of 20 it says "5 more files".
    if (today.size() > kDownloadRows) {
        const std::size_t more = today.size() - kDownloadRows;
        rows.push_back(quickRow(
            "arrow.down.circle", "Download", "downloads.more",
            std::to_string(more) + " more " + (more == 1 ? "file" : "files") + " created today",
            "Downloads", LauncherAction::None{}));
    }
    return rows;
}

LauncherRow QuickCommands::unreadableDownloadsRow(std::string_view path, std::string_view reason) {
    return quickRow("arrow.down.circle", "Download", "downloads.unreadable",
                    "Couldn’t read Downloads", std::string(path) + ": " + std::string(reason),
                    LauncherAction::None{});
}

std::string QuickCommands::downloadsFolder() {
    const settings::UserPaths& paths = settings::UserPaths::current();
    const settings::UserDirs dirs = settings::readUserDirs(paths.configHome, paths.home);
    // An entry that is absent or empty falls back to the Downloads folder in the home directory.
    if (const auto it = dirs.find("XDG_DOWNLOAD_DIR"); it != dirs.end() && !it->second.empty())
        return it->second;
    return paths.home + "/Downloads";
}

}  // namespace tarnix::launcher
