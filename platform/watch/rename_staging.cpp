// Staging of the inotify backend: each event gets the next event id and is
// staged into every started stream whose root holds it; repeated changes of
// one path merge into the event still staged for it; the first half of a
// rename waits (by cookie) for its second half, which gives both the
// destination's inode, and a half left alone means the item came from or
// went to an unwatched place.
#include <algorithm>

#include "platform/watch/inotify_backend_impl.h"
#include "platform/watch/paths.h"

namespace tarnix::platform::watch::detail {

std::uint64_t InotifyBackend::nextIdLocked() {
    bool wrapped = false;
    std::uint64_t id = counter_.next(wrapped);
    if (wrapped) {
        for (auto& [sid, s] : streams_) {
            if (s.started) stageToLocked(s, s.path, flag::kEventIdsWrapped, 0, id, false);
        }
        id = counter_.next(wrapped);
    }
    return id;
}

// Stages one event into every started stream whose root holds `path`.
void InotifyBackend::stageLocked(const std::string& path, std::uint32_t flags, std::uint64_t fileId,
                                 Merge merge, std::vector<Ref>* refs) {
    if (isExcluded(path)) return;
    std::uint64_t id = 0;
    for (auto& [sid, s] : streams_) {
        if (!s.started || !under(path, s.path)) continue;
        if (merge == Merge::Coalesce) {
            auto it = s.latest.find(path);
            if (it != s.latest.end()) {
                Staged& e = s.staged[it->second];
                if (!e.source && !(e.flags & flag::kItemRemoved)) {
                    e.flags |= flags;
                    continue;
                }
            }
        }
        if (id == 0) id = nextIdLocked();
        std::size_t index = stageToLocked(s, path, flags, fileId, id, merge == Merge::Source);
        if (refs) refs->push_back({sid, index});
    }
}

std::size_t InotifyBackend::stageToLocked(Stream& s, const std::string& path, std::uint32_t flags,
                                          std::uint64_t fileId, std::uint64_t id, bool source) {
    if (s.staged.empty() && !s.deliverAt) {
        TimePoint now = Clock::now();
        s.deliverAt = std::max(now, s.lastDelivery + s.latency);
    }
    s.staged.push_back({path, id, fileId, flags, source});
    s.latest[path] = s.staged.size() - 1;
    return s.staged.size() - 1;
}

bool InotifyBackend::isExcluded(std::string_view path) const {
    return !excluded_.empty() && under(path, excluded_);
}

void InotifyBackend::movedToLocked(int wd, std::uint32_t cookie, std::string_view name,
                                   const std::string& path, bool isDir) {
    auto [type, ino] = examine(path, isDir);
    stageLocked(path, flag::kItemRenamed | type, ino, Merge::None, nullptr);
    auto src = sources_.find(cookie);
    if (src == sources_.end()) {
        if (isDir) newTreeLocked(path);  // moved in from an unwatched place
        return;
    }
    for (const Ref& r : src->second.staged) {
        Staged& e = streams_.at(r.stream).staged[r.index];
        e.fileId = ino;
        e.flags |= type;
        e.source = false;
    }
    int child = src->second.childWd;
    sources_.erase(src);
    if (child < 0) return;
    if (isExcluded(path)) {
        dropSubtreeLocked(child);
    } else {
        tree_.relink(child, wd, name);
    }
}

// A first half of a rename whose partner did not come: the item left the
// watched folders; a folder that left takes its watches with it.
void InotifyBackend::resolveSourcesLocked() {
    for (auto& [cookie, src] : sources_) {
        for (const Ref& r : src.staged) streams_.at(r.stream).staged[r.index].source = false;
        if (src.childWd >= 0) dropSubtreeLocked(src.childWd);
    }
    sources_.clear();
    pairDeadline_.reset();
    settleRootsLocked();
}

void InotifyBackend::dropRefsLocked(StreamId id) {
    for (auto& [cookie, src] : sources_) {
        std::erase_if(src.staged, [&](const Ref& r) { return r.stream == id; });
    }
}

}  // namespace tarnix::platform::watch::detail
