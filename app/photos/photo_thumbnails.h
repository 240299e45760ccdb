// The small pictures of photo results: made from the analysis image at 96
// points on the longer side, kept by photo key, the first stored going first
// once 2,000 are held. Any thread; every operation takes the lock.
#pragma once

#include <QImage>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarnix::photos {

class PhotoThumbnails {
  public:
    static constexpr std::size_t kCapacity = 2000;
    static constexpr int kSide = 96;

    explicit PhotoThumbnails(std::size_t capacity = kCapacity) : capacity_(capacity) {}

    // Keeps a copy scaled so its longer side is 96 (each side rounded up).
    // Storing a key again replaces its picture but not its place in line.
    void store(const QImage& image, const std::string& key);
    std::optional<QImage> image(const std::string& key);

    // The size a picture of that size is kept at.
    static QSize thumbnailSize(QSize source);

  private:
    std::mutex lock_;
    std::unordered_map<std::string, QImage> images_;
    std::deque<std::string> order_;
    std::size_t capacity_;
};

}  // namespace tarnix::photos
