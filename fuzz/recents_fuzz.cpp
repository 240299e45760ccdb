// The recent paths kept in the user defaults, on an arbitrary defaults.ini:
// the store reads whatever the key holds without crashing, never an empty
// path, and after recording a path it holds at most its capacity, newest
// first, each path once, and reads back the same list from the file.
#include <QSettings>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "fuzz_qt_app.h"
#include "usage/recents_store.h"

using tarnix::actions::RecentsStore;
using tarnix::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QString file = tarnix::fuzz::freshSettingsFile();
    tarnix::fuzz::writeFileAt(file.toStdString(), std::span(data + 1, size - 1));

    QSettings defaults(file, QSettings::IniFormat);
    RecentsStore store(defaults);
    for (const std::string& path : store.paths()) require(!path.empty());

    // The first byte picks which stored path is opened again (or a new one).
    const std::string opened = store.paths().empty() || data[0] >= store.paths().size()
                                   ? std::string("/home/user/new file.txt")
                                   : store.paths()[data[0]];
    store.record(opened);
    const std::vector<std::string>& paths = store.paths();
    require(!paths.empty() && paths.front() == opened);
    require(paths.size() <= RecentsStore::kCapacity);
    require(std::count(paths.begin(), paths.end(), opened) == 1);
    defaults.sync();

    QSettings reread(file, QSettings::IniFormat);
    require(RecentsStore::storedPaths(reread) == paths);
    return 0;
}
