/*
 * Feeds the generated tree into the index, translating each entry's path into a parent record id.
 * The root records go in first, then generate calls back once per entry, and `dirs` maps each
 * folder's relative path to its id for the children that follow. This depends on parents arriving
 * before their children. The first failure is kept in `ok` and becomes the result.
 */
#include "tree_fill.h"

#include <string_view>
#include <unordered_map>

namespace treegen {

namespace {

// FNV-1a: the same age for the same path everywhere.
std::uint64_t pathHash(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

}  // namespace

bool fillIndex(tarnix::index::Index& index, const std::string& root, std::uint64_t records,
               Layout layout, std::int64_t nowNs) {
    using tarnix::index::Kind;
    std::unordered_map<std::string, std::uint32_t> dirs;
    dirs.reserve(records / 8);
    std::uint32_t top = 0;
    if (layout == Layout::standard) {
        for (const char* name : kStandardFolders) {
            const auto id =
                index.addRecordFull(0, root + "/" + name, Kind::directory, 0, 0, 0, 0, 0);
            if (!id) return false;
            dirs.emplace(name, *id);
        }
    } else {
        const auto id = index.addRecordFull(0, root, Kind::directory, 0, 0, 0, 0, 0);
        if (!id) return false;
        top = *id;
    }
    constexpr std::uint64_t kTwoYearsNs = 730ull * 86'400'000'000'000ull;
    bool ok = true;
    // The fixed seed keeps the tree the same between runs with equal `records` and layout.
    generate(
        records > 0 ? records - 1 : 0, 1,
        [&](const Entry& en) {
            // generate cannot be stopped from the callback, so after a failure the remaining
            // entries are passed over here.
            if (!ok || dirs.contains(en.path)) return;  // a standard folder: its root record
            const auto slash = en.path.rfind('/');
            // An entry without a slash hangs below `top`. For the others, at() would throw if the
            // folder had not been added yet.
            const std::uint32_t parent =
                slash == std::string::npos ? top : dirs.at(en.path.substr(0, slash));
            const std::string_view name = slash == std::string::npos
                                              ? std::string_view(en.path)
                                              : std::string_view(en.path).substr(slash + 1);
            // The remainder lies from 0 to just under two years, so no entry is dated after nowNs.
            const auto age = static_cast<std::int64_t>(pathHash(en.path) % kTwoYearsNs);
            const std::uint8_t flags =
                name.starts_with(".") ? tarnix::index::flag::hidden : std::uint8_t{0};
            const auto id =
                index.addRecordFull(parent, name, en.isDir ? Kind::directory : Kind::file, flags,
                                    en.size, nowNs - age, 0, 0);
            if (!id) {
                ok = false;
                return;
            }
            // Scratch is cleared before this record's keys are emitted and flushed under its id;
            // the && chain skips the flush if either emit fails.
            index.clearScratch();
            ok = index.emitOwnKeys(name).ok() && index.emitAncestorTokenKeys(parent).ok() &&
                 index.flushScratch(*id).ok();
            if (en.isDir) dirs.emplace(en.path, *id);
        },
        layout);
    index.releaseScratch();
    return ok;
}

}  // namespace treegen
