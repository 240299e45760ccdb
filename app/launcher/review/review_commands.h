// Command words answered with rows in files mode: preset tidy-up queries
// ("organize", "large files"), old files in Downloads ("old downloads"), the
// project's to-dos ("todos") and definitions ("symbols <prefix>"), the
// source locations of an error on the clipboard ("errors", "stack"), and
// the locations in the typed text itself (anything with a colon).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_row.h"
#include "launcher/launcher_sources.h"

namespace tarnix::launcher {

class RepoScanner;

struct PresetQuery {
    std::string title;
    std::string query;
    bool operator==(const PresetQuery&) const = default;
};

struct OldDownload {
    std::string name;
    std::uint64_t size = 0;
    double age = 0;  // seconds since its last modification
    std::string path;
    std::string description;  // "report.pdf, 512 bytes, 41 days"
    bool operator==(const OldDownload&) const = default;
};

struct OldDownloadsReview {
    std::vector<OldDownload> items;  // oldest first; the 500 oldest at most
    bool truncated = false;
    std::string summary;
};

struct OrganizeCommands {
    OrganizeCommands() = delete;
    static const std::vector<PresetQuery>& presetQueries();
    // The regular files directly in `folder` not modified for `olderThanDays`.
    static OldDownloadsReview oldDownloads(const std::string& folder, int olderThanDays,
                                           std::chrono::system_clock::time_point now);
};

class ReviewCommands final : public ReviewSource {
  public:
    struct Links {
        RepoScanner* scanner = nullptr;              // required
        std::function<std::string()> clipboardText;  // the clipboard's plain text
        std::string downloadsFolder;                 // the XDG download folder
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
    };
    explicit ReviewCommands(Links links) : links_(std::move(links)) {}

    std::vector<LauncherRow> rows(std::string_view query,
                                  const std::optional<std::string>& repoRoot) const override;

  private:
    Links links_;
};

}  // namespace tarnix::launcher
