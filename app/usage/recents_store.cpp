/*
 * Keeps the recent paths in memory and mirrors them to the settings. The list is read once, at
 * construction; after that the memory copy leads, and a write replaces the stored value with it.
 * Both recording a path and asking for hits can write, the latter only when a path has gone
 * missing.
 */
#include "usage/recents_store.h"

#include <sys/stat.h>

#include <QSettings>

#include <algorithm>

#include "settings/user_paths.h"

namespace tarnix::actions {

RecentsStore::RecentsStore(QSettings& defaults)
    : defaults_(defaults), paths_(storedPaths(defaults)) {}

std::vector<std::string> RecentsStore::storedPaths(QSettings& defaults) {
    const QVariant value = defaults.value(QString::fromLatin1(kKey));
    QStringList list;
    // The INI form reads a list of one back as a plain string.
    if (value.typeId() == QMetaType::QStringList)
        list = value.toStringList();
    else if (value.typeId() == QMetaType::QString)
        list = QStringList{value.toString()};
    std::vector<std::string> out;
    for (const QString& path : list)
        if (!path.isEmpty()) out.push_back(path.toStdString());
    return out;
}

void RecentsStore::record(const std::string& path) {
    if (path.empty()) return;
    // Removing the path first keeps it from appearing twice; a path already in the list just
    // moves. The cut comes last, so a loaded list of 40 plus a new path goes from 41 to 30.
    std::erase(paths_, path);
    paths_.insert(paths_.begin(), path);
    if (paths_.size() > kCapacity) paths_.resize(kCapacity);
    write();
}

std::vector<engine_client::Hit> RecentsStore::hits() {
    std::vector<engine_client::Hit> out;
    std::vector<std::string> missing;
    for (const std::string& path : paths_) {
        struct stat st {};
        // stat follows links, so a link whose target is gone counts as missing, although hitFor
        // describes the link itself.
        if (::stat(path.c_str(), &st) == 0)
            out.push_back(hitFor(path));
        else
            missing.push_back(path);
    }
    // Removal waits until the loop is over, because erasing from paths_ inside it would invalidate
    // its iterators.
    if (!missing.empty()) {
        std::erase_if(paths_, [&](const std::string& p) {
            return std::ranges::find(missing, p) != missing.end();
        });
        write();
    }
    return out;
}

void RecentsStore::clear() {
    paths_.clear();
}

std::uint32_t RecentsStore::fileId(std::string_view path) {
    std::uint64_t hash = 5381;
    // The cast keeps bytes from 0x80 up positive where char is signed. Wrapping at 64 bits does
    // not disturb the low 32 bits. For "/a": 5381 * 33 + 47 = 177620, then 177620 * 33 + 97 =
    // 5861557.
    for (const char c : path) hash = hash * 33 + static_cast<unsigned char>(c);
    const auto id = static_cast<std::uint32_t>(hash);
    return id <= 1 ? 1 : id;
}

engine_client::Hit RecentsStore::hitFor(const std::string& path) {
    engine_client::Hit hit;
    hit.fileId = fileId(path);
    hit.score = kScore;
    hit.path = path;
    hit.basename = std::string(settings::lastComponent(path));
    // Stays 1 for whatever is neither a folder nor a link, and when lstat fails.
    hit.kind = 1;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        hit.size = static_cast<std::uint64_t>(st.st_size);
        // Nanoseconds since 1970; a date beyond the signed range (before
        // 1677 or after 2262) stays 0.
        std::int64_t ns = 0;
        // The builtins return true on overflow, and the addition runs only after a multiplication
        // that fitted.
        if (!__builtin_mul_overflow(std::int64_t(st.st_mtim.tv_sec), std::int64_t(1'000'000'000),
                                    &ns) &&
            !__builtin_add_overflow(ns, std::int64_t(st.st_mtim.tv_nsec), &ns))
            hit.mtimeNs = ns;
        if (S_ISDIR(st.st_mode))
            hit.kind = 2;
        else if (S_ISLNK(st.st_mode))
            hit.kind = 3;
    }
    return hit;
}

void RecentsStore::write() {
    QStringList list;
    for (const std::string& path : paths_) list.push_back(QString::fromStdString(path));
    defaults_.setValue(QString::fromLatin1(kKey), list);
}

}  // namespace tarnix::actions
