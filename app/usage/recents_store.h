// RecentsStore: the paths opened from the search panel, newest first, and
// their search results for the empty query. At most 30 paths after any
// record; the list is kept whole under the user defaults key
// "TarnixRecentPaths" (newest first). The activity history seeds itself from
// the same key when it starts empty.
//
// Main thread only.
#pragma once

#include <QStringList>

#include <string>
#include <vector>

#include "engine_client/records.h"

class QSettings;

namespace tarnix::actions {

class RecentsStore {
  public:
    static constexpr const char* kKey = "TarnixRecentPaths";
    static constexpr std::size_t kCapacity = 30;
    static constexpr std::uint16_t kScore = 900;

    // Loads the stored list as it is (empty strings dropped, no cap applied).
    explicit RecentsStore(QSettings& defaults);

    // Moves a path to the front and writes the list; the empty path is ignored.
    void record(const std::string& path);
    // One hit per stored path that still exists, newest first; paths that are
    // gone are forgotten (and the shorter list written).
    std::vector<engine_client::Hit> hits();
    // Forgets every path without writing (history was cleared elsewhere,
    // which already removed the stored key).
    void clear();

    const std::vector<std::string>& paths() const { return paths_; }

    // The stored list under kKey in `defaults`; anything but a list of
    // strings reads as empty.
    static std::vector<std::string> storedPaths(QSettings& defaults);
    // The recents' own file id of a path: djb2 over its UTF-8 bytes, low 32
    // bits, never 0 or 1.
    static std::uint32_t fileId(std::string_view path);
    // The hit of an existing item (attributes of the path itself, links not
    // followed).
    static engine_client::Hit hitFor(const std::string& path);

  private:
    void write();

    QSettings& defaults_;
    std::vector<std::string> paths_;
};

}  // namespace tarnix::actions
