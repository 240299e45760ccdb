/*
 * Serves row icons from one cache that holds drawn tiles and desktop icons side by side. A tile is
 * made during the call; a desktop icon is fetched by a pool thread, which posts the result back to
 * the main thread, where it is stored and the completion runs. The maps and the order list are
 * touched on the main thread only and so need no lock.
 */
#include "results/icon_cache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace tarnix::panel {

namespace {

constexpr int kPixelScale = 2;
constexpr std::uint32_t kKindDirectory =
    2;  // icons are kept at twice their point size for dense screens

// A 64-pixel icon with ratio 2 is drawn at 32 points. A null image passes through unchanged, so
// the caller can still tell that no icon was found.
QImage atPoints(QImage image) {
    if (!image.isNull()) image.setDevicePixelRatio(kPixelScale);
    return image;
}

}  // namespace

IconCache::IconCache(std::shared_ptr<const TileSource> tiles,
                     std::shared_ptr<WorkspaceIconSource> workspace, int capacity)
    : tiles_(std::move(tiles)),
      workspace_(std::move(workspace)),
      capacity_(static_cast<std::size_t>(std::max(1, capacity))),
      placeholder_(tiles_->placeholder(kIconSize)) {
    pool_.setMaxThreadCount(2);
    pool_.setThreadPriority(QThread::LowPriority);
}

IconCache::~IconCache() {
    // Lookups post back to this object; none may outlive it.
    pool_.clear();
    // clear() drops only lookups that have not started; those already running must be waited for.
    pool_.waitForDone();
}

QImage IconCache::image(const QString& path, std::uint32_t kind, Completion completion) {
    if (tiles_->prefersWorkspaceIcon(path, kind))
        return workspaceImage(path, kind == kKindDirectory, std::move(completion));
    const QString extension = QFileInfo(path).suffix().toLower();
    // The "tile:" and "ws:" prefixes keep extensions and paths apart in the one map. All files
    // without an extension share the bare "tile:" key.
    const std::string key = "tile:" + extension.toStdString();
    if (const auto it = images_.find(key); it != images_.end()) {
        touch(key);
        return it->second.image;
    }
    QImage tile = tiles_->tile(extension, kIconSize).value_or(placeholder_);
    store(key, tile);
    return tile;
}

QImage IconCache::workspaceImage(const QString& path, bool directory, Completion completion) {
    const std::string key = "ws:" + path.toStdString();
    if (const auto it = images_.find(key); it != images_.end()) {
        touch(key);
        return it->second.image;
    }
    // Another call is already fetching this path; this caller gets the placeholder and its
    // completion is dropped.
    if (!loading_.insert(key).second) return placeholder_;
    ++pending_;
    const QPointer<IconCache> self(this);
    pool_.start([self, source = workspace_, path, directory, key,
                 completion = std::move(completion)]() mutable {
        Q_ASSERT(QThread::currentThread() != QCoreApplication::instance()->thread());
        QImage icon = atPoints(source->icon(path, directory, kIconSize * kPixelScale));
        // The cache waits for its pool before it goes, so `self` is alive here;
        // the queued call runs on the main thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self, key, icon = std::move(icon), completion = std::move(completion)]() mutable {
                if (!self) return;
                IconCache& cache = *self;
                --cache.pending_;
                cache.loading_.erase(key);
                // Without a desktop icon the placeholder stays, cached so the
                // path is not looked up again on every scroll.
                const QImage shown = icon.isNull() ? cache.placeholder_ : icon;
                cache.store(key, shown);
                // Called after the store, so a completion that asks for the same path again finds
                // it cached.
                if (completion) completion(shown);
            },
            Qt::QueuedConnection);
    });
    return placeholder_;
}

void IconCache::store(const std::string& key, QImage image) {
    if (auto it = images_.find(key); it != images_.end()) {
        it->second.image = std::move(image);
        touch(key);
        return;
    }
    order_.push_back(key);
    images_.emplace(key, Entry{std::move(image), std::prev(order_.end())});
    // The new key is at the back and the capacity is at least 1, so the key just added is never
    // the one dropped.
    while (order_.size() > capacity_) {
        images_.erase(order_.front());
        order_.pop_front();
    }
}

void IconCache::touch(const std::string& key) {
    const auto it = images_.find(key);
    if (it == images_.end()) return;
    // Splicing moves the node without copying it, so the iterator kept in the entry stays valid.
    order_.splice(order_.end(), order_, it->second.at);
}

void IconCache::waitForLookups() {
    pool_.waitForDone();
    // The workers have posted their results by now; delivering the events before the wait would
    // miss some.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

}  // namespace tarnix::panel

#include "moc_icon_cache.cpp"
