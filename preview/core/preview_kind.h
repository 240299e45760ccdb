// PreviewKind: what the preview shows for one file, with everything its host
// needs, decided once by the classifier (classifier.h) off the main thread.
//
// Every case but Empty carries the file's path first. Text payloads hold at
// most 2 MiB of the file (its head, or the tail of a log), and `truncated` is
// true when the file is longer than what was read. Failures are kinds too
// (Missing, Metadata with a reason), never errors.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "preview/core/archive_listing.h"
#include "preview/core/preview_table.h"

namespace tarnix::preview {

// The facts of an information card.
struct FileMeta {
    QString name;                       // the file's name
    std::optional<std::uint64_t> size;  // the size the limits were judged by
    std::optional<QDateTime> modified;  // the content modification time
    std::optional<QString> uti;         // the file's type (a MIME type name)
    QString path;
    bool operator==(const FileMeta&) const = default;
};

// One row of a folder listing.
struct DirChild {
    QString path;
    QString name;
    bool isDir = false;                 // a folder that is not a package
    std::optional<std::uint64_t> size;  // none for folders
    bool operator==(const DirChild&) const = default;
};

namespace kind {
struct Empty {};
struct Text {
    QString path;
    QString contents;
    bool truncated = false;
};
struct Code {
    QString path;
    QString contents;
    std::optional<QString> language;
    bool truncated = false;
};
struct Markdown {
    QString path;
    QString contents;
    bool truncated = false;
};
struct Image {
    QString path;
    QImage image;
};
struct Pdf {
    QString path;
};
struct Html {
    QString path;
    QString source;
    bool truncated = false;
};
struct Video {
    QString path;
};
struct Audio {
    QString path;
};
struct Directory {
    QString path;
    std::vector<DirChild> children;
    std::size_t total = 0;
};
struct GenericQL {
    QString path;
};
struct Dataless {
    QString path;
    FileMeta meta;
};
struct TooLarge {
    QString path;
    FileMeta meta;
    QString reason;
};
struct Binary {
    QString path;
    FileMeta meta;
};
struct Missing {
    QString path;
};
struct Package {
    QString path;
    FileMeta meta;
};
struct Metadata {
    QString path;
    FileMeta meta;
    QString reason;
};
// A CSV or TSV file that parses as a table.
struct Grid {
    QString path;
    TableRows rows;
    bool truncated = false;
};
// A ZIP or TAR file that lists: at most 300 entries and the archive's total
// (`totalCapped`: the archive holds more than `total`).
struct Archive {
    QString path;
    std::vector<ArchiveListing::Entry> entries;
    std::uint64_t total = 0;
    bool totalCapped = false;
};
}  // namespace kind

using PreviewKind =
    std::variant<kind::Empty, kind::Text, kind::Code, kind::Markdown, kind::Image, kind::Pdf,
                 kind::Html, kind::Video, kind::Audio, kind::Directory, kind::GenericQL,
                 kind::Dataless, kind::TooLarge, kind::Binary, kind::Missing, kind::Package,
                 kind::Metadata, kind::Grid, kind::Archive>;

// Size limits, in bytes; a limit includes its own value.
inline constexpr std::uint64_t kTextHeadBytes = 2 * 1024 * 1024;  // text head, log tail
inline constexpr std::uint64_t kTextReadLimit = 8 * 1024 * 1024;  // text kinds are read
inline constexpr std::uint64_t kMarkdownRenderLimit = 1'500'000;  // larger Markdown is code
inline constexpr std::uint64_t kSniffBytes = 32 * 1024;           // sample of an unknown file
inline constexpr std::uint64_t kBinaryProbeBytes = 512;
inline constexpr std::uint64_t kOfficeCardLimit = 40ull * 1024 * 1024;
inline constexpr std::uint64_t kPdfHostLimit = 80ull * 1024 * 1024;
inline constexpr std::uint64_t kQuickLookLimit = 100ull * 1024 * 1024;
inline constexpr std::uint64_t kCardLimit = 250ull * 1024 * 1024;
inline constexpr std::size_t kListingLimit = 300;
inline constexpr int kThumbnailMaxPixels = 2048;

}  // namespace tarnix::preview
