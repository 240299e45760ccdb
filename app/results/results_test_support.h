// Shared pieces of the result list's tests: hits and launcher rows made
// short, plain images, and file-type tiles for two extensions.
#pragma once

#include <memory>
#include <string>

#include <QImage>
#include <QPainter>

#include "results/icon_cache.h"
#include "results/result_rows.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel::test {

inline Hit hit(const std::string& path, std::uint16_t score = 500, std::uint16_t hitFlags = 0) {
    Hit h;
    h.path = path;
    h.basename = path.substr(path.rfind('/') + 1);
    h.score = score;
    h.hitFlags = hitFlags;
    h.kind = 1;
    return h;
}

inline LauncherRow launcher(const std::string& id, const std::string& title = "Row") {
    LauncherRow r;
    r.id = id;
    r.title = title;
    return r;
}

inline QImage solid(QColor color, int edge = 8) {
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Tiles for "pdf" and "md" (a colour each), counted in `tilesDrawn`;
// everything else is a workspace icon.
class FakeTiles final : public TileSource {
  public:
    explicit FakeTiles(int* tilesDrawn) : tilesDrawn_(tilesDrawn) {}
    bool prefersWorkspaceIcon(const QString& path, std::uint32_t kind) const override {
        const QString ext = path.section(u'.', -1).toLower();
        return kind == 2 || !path.contains(u'.') ||
               (ext != QLatin1String("pdf") && ext != QLatin1String("md"));
    }
    std::optional<QImage> tile(const QString& ext, int) const override {
        if (ext != QLatin1String("pdf") && ext != QLatin1String("md")) return std::nullopt;
        if (tilesDrawn_) ++*tilesDrawn_;
        return solid(ext == QLatin1String("pdf") ? Qt::red : Qt::blue);
    }
    QImage placeholder(int) const override { return solid(Qt::gray); }

  private:
    int* tilesDrawn_;
};

inline std::shared_ptr<const TileSource> fakeTiles(int* tilesDrawn = nullptr) {
    return std::make_shared<FakeTiles>(tilesDrawn);
}

}  // namespace tarnix::panel::test
