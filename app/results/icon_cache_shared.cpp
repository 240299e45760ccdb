// The process-wide icon cache: the panel's file-type tiles and the desktop's
// icon theme.
#include "results/icon_cache.h"
#include "style/file_type_icon.h"

namespace tarnix::panel {

namespace {

// The placeholder: a grey document tile with a white glyph.
const FileTypeIcon::Style kPlaceholderStyle{"doc", QColor(107, 114, 128), false};

}  // namespace

namespace {

std::unique_ptr<IconCache>& sharedCache() {
    static std::unique_ptr<IconCache> cache;
    return cache;
}

}  // namespace

IconCache& IconCache::shared() {
    std::unique_ptr<IconCache>& cache = sharedCache();
    if (cache) return *cache;
    cache = std::make_unique<IconCache>(
        TileSource{
            [](const QString& path, std::uint32_t kind) {
                return FileTypeIcon::prefersWorkspaceIcon(path.toStdString(), kind);
            },
            [](const QString& extension, int points) -> std::optional<QImage> {
                const auto style = FileTypeIcon::style(extension);
                if (!style) return std::nullopt;
                return FileTypeIcon::makeTile(*style, points);
            },
            [](int points) { return FileTypeIcon::makeTile(kPlaceholderStyle, points); },
        },
        std::make_shared<ThemeIconSource>());
    return *cache;
}

void IconCache::resetShared() {
    sharedCache().reset();
}

}  // namespace tarnix::panel
