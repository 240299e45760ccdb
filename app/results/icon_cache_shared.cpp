// The process-wide icon cache: the panel's file-type tiles and the desktop's
// icon theme.
#include "results/icon_cache.h"
#include "style/file_type_icon.h"

namespace tarnix::panel {

namespace {

// The placeholder: a grey document tile with a white glyph.
const FileTypeIcon::Style kPlaceholderStyle{"doc", QColor(107, 114, 128), false};

class FileTypeTiles final : public TileSource {
  public:
    bool prefersWorkspaceIcon(const QString& path, std::uint32_t kind) const override {
        return FileTypeIcon::prefersWorkspaceIcon(path.toStdString(), kind);
    }
    std::optional<QImage> tile(const QString& extension, int points) const override {
        const auto style = FileTypeIcon::style(extension);
        if (!style) return std::nullopt;
        return FileTypeIcon::makeTile(*style, points);
    }
    QImage placeholder(int points) const override {
        return FileTypeIcon::makeTile(kPlaceholderStyle, points);
    }
};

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
    cache = std::make_unique<IconCache>(std::make_shared<FileTypeTiles>(),
                                        std::make_shared<ThemeIconSource>());
    return *cache;
}

void IconCache::resetShared() {
    sharedCache().reset();
}

}  // namespace tarnix::panel
