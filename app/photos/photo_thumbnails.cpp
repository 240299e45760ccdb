/*
 * Scales pictures to thumbnail size and keeps them in a map, beside a queue of keys that decides
 * which picture is dropped first.
 */
#include "photos/photo_thumbnails.h"

#include <algorithm>
#include <cmath>

namespace tarnix::photos {

QSize PhotoThumbnails::thumbnailSize(QSize source) {
    // The inner max keeps an empty size from dividing by zero. A 384 by 1 picture gets scale 0.25
    // and becomes 96 by 1: rounding up saves the thin side.
    const double scale = double(kSide) / std::max(1, std::max(source.width(), source.height()));
    return {static_cast<int>(std::ceil(source.width() * scale)),
            static_cast<int>(std::ceil(source.height() * scale))};
}

void PhotoThumbnails::store(const QImage& image, const std::string& key) {
    if (image.isNull()) return;
    const QImage small =
        image.scaled(thumbnailSize(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::lock_guard guard(lock_);
    // A key is queued only once, so the queue and the map hold the same keys.
    if (!images_.contains(key)) order_.push_back(key);
    images_.insert_or_assign(key, small);
    while (order_.size() > capacity_) {
        images_.erase(order_.front());
        order_.pop_front();
    }
}

std::optional<QImage> PhotoThumbnails::image(const std::string& key) {
    std::lock_guard guard(lock_);
    const auto it = images_.find(key);
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

}  // namespace tarnix::photos
