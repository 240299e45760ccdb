/*
 * Tests the "downloads today" command in two ways. The phrase and row tests work on made-up
 * listings with a fixed time and zone, which lets them probe the exact edges of a day. The last
 * test lists a real temporary folder, and so depends on the file system keeping creation times and
 * on the user's permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "core/test_support.h"
#include "launcher/quick/quick_commands.h"

namespace tarnix::launcher {
namespace {

using Clock = QuickCommands::Clock;
using Listed = QuickCommands::ListedDownload;
using enginetest::TempDir;
using enginetest::writeFile;

// The calendar takes ownership of the zone created here, so nothing else has to be freed.
std::unique_ptr<icu::Calendar> calendarIn(const char* zoneId) {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::Calendar>(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)), icu::Locale("en_US"),
        status));
}

Clock::time_point local(const icu::Calendar& c, int y, int mo, int d, int h, int mi, int s) {
    // Works on a clone, so one calendar can serve for many times and then be passed to rows()
    // unchanged.
    std::unique_ptr<icu::Calendar> cal(c.clone());
    // Clears the milliseconds as well, so midnight is exactly midnight.
    cal->clear();
    cal->set(y, mo - 1, d, h, mi, s);
    UErrorCode status = U_ZERO_ERROR;
    return Clock::time_point(
        std::chrono::milliseconds(static_cast<std::int64_t>(cal->getTime(status))));
}

TEST(DownloadsToday, Phrases) {
    for (const char* yes :
         {"Downloads Today", "  downloads from today ", "TODAY'S DOWNLOADS", "todays downloads"})
        EXPECT_TRUE(QuickCommands::isDownloadsToday(yes)) << yes;
    // Spaces inside the phrase must match exactly, the apostrophe must be the straight one, and
    // nothing may follow.
    for (const char* no :
         {"downloads  today", "today’s downloads", "downloads", "downloads today please"})
        EXPECT_FALSE(QuickCommands::isDownloadsToday(no)) << no;
}

TEST(DownloadsToday, RowsKeepTodayNewestFirst) {
    // 29 March 2026 has 23 hours in Berlin (the clocks go forward).
    auto cal = calendarIn("Europe/Berlin");
    const Clock::time_point now = local(*cal, 2026, 3, 29, 12, 0, 0);
    // The first four entries sit on the edges of the day: both midnights, and the last second
    // before each. Because the day lasts 23 hours, a fixed 24-hour window would wrongly let in
    // "tomorrow.zip". The last two share a time to show that ties keep their order.
    const std::vector<Listed> listed = {
        {"/dl/midnight.pdf", local(*cal, 2026, 3, 29, 0, 0, 0)},
        {"/dl/yesterday.pdf", local(*cal, 2026, 3, 28, 23, 59, 59)},
        {"/dl/late.zip", local(*cal, 2026, 3, 29, 23, 59, 59)},
        {"/dl/tomorrow.zip", local(*cal, 2026, 3, 30, 0, 0, 0)},
        {"/dl/a.txt", local(*cal, 2026, 3, 29, 9, 0, 0)},
        {"/dl/b.txt", local(*cal, 2026, 3, 29, 9, 0, 0)},
    };
    const std::vector<LauncherRow> rows = QuickCommands::rows(listed, now, *cal);
    std::vector<std::string> ids;
    for (const LauncherRow& r : rows) ids.push_back(r.id);
    // "late.zip" is later than now and still listed, since the whole calendar day counts and not
    // just the part that has passed.
    EXPECT_EQ(ids, (std::vector<std::string>{"downloads./dl/late.zip", "downloads./dl/a.txt",
                                             "downloads./dl/b.txt", "downloads./dl/midnight.pdf"}));
    EXPECT_EQ(rows[0].title, "late.zip");
    EXPECT_EQ(rows[0].subtitle, "Created today · Downloads");
    EXPECT_EQ(rows[0].action, LauncherAction(LauncherAction::OpenUrl{"file:///dl/late.zip"}));
    EXPECT_EQ(rows[0].badge, "Download");
    EXPECT_EQ(rows[0].symbol, "arrow.down.circle");

    // Both files lie just outside the day, so a list that isn't empty still gives the single
    // "nothing" row.
    const std::vector<LauncherRow> empty = QuickCommands::rows({listed[1], listed[3]}, now, *cal);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].id, "downloads.empty");
    EXPECT_EQ(empty[0].title, "Nothing in Downloads was created today");
    EXPECT_EQ(empty[0].subtitle, "Creation date, local calendar");
}

TEST(DownloadsToday, AtMostTwentyRowsThenACount) {
    auto cal = calendarIn("UTC");
    const Clock::time_point now = local(*cal, 2026, 1, 5, 20, 0, 0);
    // 21 files are the smallest number that needs the extra row, and check the singular "file".
    for (const auto& [files, more] : {std::pair{25, "5 more files created today"},
                                      std::pair{21, "1 more file created today"}}) {
        std::vector<Listed> listed;
        // Each file is a minute newer than the one before, so the last one made must come first:
        // f24 out of 25.
        for (int i = 0; i < files; ++i)
            listed.push_back({"/dl/f" + std::to_string(i), local(*cal, 2026, 1, 5, 1, i, 0)});
        const std::vector<LauncherRow> rows = QuickCommands::rows(listed, now, *cal);
        // Twenty files plus the counting row, in both cases.
        ASSERT_EQ(rows.size(), 21u);
        EXPECT_EQ(rows[0].id, "downloads./dl/f" + std::to_string(files - 1));
        EXPECT_EQ(rows[20].id, "downloads.more");
        EXPECT_EQ(rows[20].title, more);
        EXPECT_EQ(rows[20].subtitle, "Downloads");
    }
}

TEST(DownloadsToday, ListsRegularVisibleFilesOfTheFolder) {
    TempDir dir;
    const std::string folder = dir / "Downloads";
    // Only the first file should be listed. The others are a hidden file, a file inside a
    // subfolder and, below, a symbolic link, which must not count as a regular file even though it
    // points to one.
    writeFile(folder + "/report.pdf", "x");
    writeFile(folder + "/.hidden", "x");
    writeFile(folder + "/sub/inner.txt", "x");
    std::filesystem::create_symlink(folder + "/report.pdf", folder + "/link.pdf");
    auto listing = QuickCommands::listDownloads(folder);
    ASSERT_TRUE(std::holds_alternative<std::vector<Listed>>(listing));
    const auto& files = std::get<std::vector<Listed>>(listing);
    // Asks the kernel whether this file system records creation times. If not, the listing leaves
    // out every file, so the test is skipped, including the error checks further down.
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, (folder + "/report.pdf").c_str(), 0, STATX_BTIME, &sx), 0);
    if (!(sx.stx_mask & STATX_BTIME)) GTEST_SKIP() << "this file system keeps no birth time";
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].url, folder + "/report.pdf");
    EXPECT_LE(files[0].created, Clock::now());

    auto missing = QuickCommands::listDownloads(dir / "none");
    ASSERT_TRUE(std::holds_alternative<QuickCommands::ReadError>(missing));
    EXPECT_EQ(std::get<QuickCommands::ReadError>(missing).reason, "the folder is missing");
    // A path that is a file and not a folder is reported as missing too.
    writeFile(dir / "file", "x");
    EXPECT_EQ(std::get<QuickCommands::ReadError>(QuickCommands::listDownloads(dir / "file")).reason,
              "the folder is missing");
    // Root can read a folder whatever its mode, so the check makes sense only for other users. The
    // mode is restored afterwards so the temporary folder can be removed.
    if (::geteuid() != 0) {
        ::chmod(folder.c_str(), 0);
        EXPECT_EQ(std::get<QuickCommands::ReadError>(QuickCommands::listDownloads(folder)).reason,
                  "Tarnix is not allowed to read it");
        ::chmod(folder.c_str(), 0700);
    }
    // The row is built from the two texts alone, so this path doesn't need to exist.
    const LauncherRow row =
        QuickCommands::unreadableDownloadsRow("/home/me/Downloads", "the folder is missing");
    EXPECT_EQ(row.id, "downloads.unreadable");
    EXPECT_EQ(row.title, "Couldn’t read Downloads");
    EXPECT_EQ(row.subtitle, "/home/me/Downloads: the folder is missing");
}

}  // namespace
}  // namespace tarnix::launcher
