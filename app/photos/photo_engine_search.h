// The one-off engine search the folder photo source asks: the engine
// client's hits for a query, and the index's record of a path now.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine_client/records.h"

namespace tarnix::engine_client {
class EngineClient;
}

namespace tarnix::photos {

// What a hit says of its file: the record kind of a file, and the flag of a
// file on a volume that is not mounted (its data is not on this computer).
inline constexpr std::uint32_t kHitFile = 1;
inline constexpr std::uint32_t kHitOffline = 0x02;
// The hit's modification time.
inline std::chrono::system_clock::time_point hitTime(std::int64_t mtimeNs) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(mtimeNs)));
}

class PhotoEngineSearch {
  public:
    virtual ~PhotoEngineSearch() = default;
    // At most `limit` hits of one query, whatever the panel's maximum of
    // results; empty without an engine or on an error. Main thread.
    virtual std::vector<engine_client::Hit> hits(const std::string& query, std::uint32_t limit) = 0;
    // The modification time (nanoseconds) of the index's record of this
    // path now; none when it holds none. Main thread.
    virtual std::optional<std::int64_t> indexedMtime(const std::string& path) = 0;
};

// The program's engine client as that search.
class EngineClientPhotoSearch final : public PhotoEngineSearch {
  public:
    explicit EngineClientPhotoSearch(engine_client::EngineClient& client) : client_(client) {}
    std::vector<engine_client::Hit> hits(const std::string& query, std::uint32_t limit) override;
    std::optional<std::int64_t> indexedMtime(const std::string& path) override;

  private:
    engine_client::EngineClient& client_;
};

}  // namespace tarnix::photos
