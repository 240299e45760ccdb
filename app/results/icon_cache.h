// The 32-point icon of every row of the result list, without blocking the
// list: files of a type with a drawn tile get the tile at once (one per
// extension); folders, applications and other types get the desktop's icon,
// fetched on a worker thread while the row shows the placeholder tile. Both
// share one least-recently-used cache of at most `capacity` keys.
//
// Main thread only, except the workspace icon lookup itself, which runs on
// the cache's own low-priority worker pool and is applied on the main
// thread. At most one lookup per path is in flight.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "results/workspace_icons.h"

namespace tarnix::panel {

// The drawn file-type tiles the cache serves. Main thread only.
class TileSource {
  public:
    virtual ~TileSource() = default;
    // True when the path shows the desktop's icon rather than a tile
    // (folders, applications, types without a tile style).
    virtual bool prefersWorkspaceIcon(const QString& path, std::uint32_t kind) const = 0;
    // The tile of a lower-case extension at `points`, or nothing without a style.
    virtual std::optional<QImage> tile(const QString& extension, int points) const = 0;
    // The tile shown while a workspace icon loads.
    virtual QImage placeholder(int points) const = 0;
};

class IconCache final : public QObject {
    Q_OBJECT
  public:
    using Completion = std::function<void(const QImage&)>;
    static constexpr int kCapacity = 4096;
    static constexpr int kIconSize = 32;

    IconCache(std::shared_ptr<const TileSource> tiles,
              std::shared_ptr<WorkspaceIconSource> workspace, int capacity = kCapacity);
    ~IconCache() override;

    // The process-wide cache (the panel's tiles and the desktop's icon theme).
    static IconCache& shared();
    // Tests: the next shared() makes a new one (one handed out before must
    // no longer be used).
    static void resetShared();

    // An image at once. `completion` is called later, on the main thread,
    // only when the image returned is the placeholder of a workspace icon
    // whose lookup this call started.
    QImage image(const QString& path, std::uint32_t kind, Completion completion);
    const QImage& placeholder() const { return placeholder_; }

    std::size_t size() const { return images_.size(); }
    bool contains(const QString& key) const { return images_.count(key.toStdString()) != 0; }
    // Waits until every lookup started so far has been applied (tests, quit).
    void waitForLookups();

  private:
    QImage workspaceImage(const QString& path, bool directory, Completion completion);
    void store(const std::string& key, QImage image);
    void touch(const std::string& key);

    std::shared_ptr<const TileSource> tiles_;
    std::shared_ptr<WorkspaceIconSource> workspace_;
    std::size_t capacity_;
    QImage placeholder_;
    // Least recently used first; `images_` points into it.
    std::list<std::string> order_;
    struct Entry {
        QImage image;
        std::list<std::string>::iterator at;
    };
    std::unordered_map<std::string, Entry> images_;
    std::unordered_set<std::string> loading_;
    QThreadPool pool_;
    int pending_ = 0;
};

}  // namespace tarnix::panel
