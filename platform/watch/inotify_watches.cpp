// The watches of the inotify backend: folders registered inside the roots
// (kept in the WatchTree), the roots themselves and the folders on the way to
// them, whose changes tell a root that moved, went or came back; stopping a
// stream; and the watch limit, with the rescans that stand in for the
// folders it left unwatched.
#include <sys/inotify.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/watch/inotify_backend_impl.h"
#include "platform/watch/paths.h"

namespace tarnix::platform::watch::detail {
namespace {

// The watch numbers of the inotify instance `fd`, from the kernel's own
// account of it (a line "inotify wd:<hex> ino:... " per watch in its fdinfo);
// none when that cannot be read.
std::optional<std::vector<int>> liveWatches(int fd) {
    const std::string name = "/proc/self/fdinfo/" + std::to_string(fd);
    const tarnix::Fd info(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!info) return std::nullopt;
    constexpr std::string_view kTag = "inotify wd:";
    std::vector<int> out;
    std::string line;
    char buf[16 * 1024];
    const auto take = [&](std::string_view l) {
        if (l.substr(0, kTag.size()) != kTag) return;
        l.remove_prefix(kTag.size());
        int wd = 0;
        const auto [end, ec] = std::from_chars(l.data(), l.data() + l.size(), wd, 16);
        if (ec == std::errc{} && end != l.data()) out.push_back(wd);
    };
    for (;;) {
        const ssize_t n = ::read(info.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = chunk.find('\n')) != std::string_view::npos;) {
            if (line.empty()) {
                take(chunk.substr(0, nl));
            } else {
                line.append(chunk.substr(0, nl));
                take(line);
                line.clear();
            }
            chunk.remove_prefix(nl + 1);
        }
        // Only a line's start matters: what the tag and a number need.
        if (line.size() < 64) line.append(chunk.substr(0, 64 - line.size()));
    }
    take(line);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

bool InotifyBackend::isRootWdLocked(int wd) const {
    for (auto& [id, s] : streams_) {
        if (s.started && s.rootWd == wd) return true;
    }
    return false;
}

int InotifyBackend::addWatchLocked(const std::string& path, std::uint32_t mask, int& err) {
    int wd = opt_.addWatch(inotify_.get(), path.c_str(), mask);
    err = wd < 0 ? errno : 0;
    if (err == ENOSPC) full_ = true;
    return wd;
}

// Forgets `top` and every folder below it and removes their watches,
// except those that also lead to another root.
void InotifyBackend::dropSubtreeLocked(int top) {
    for (int wd : tree_.subtree(top)) {
        markRootsChangedLocked(wd);
        tree_.erase(wd);
        if (ancestorOf_.count(wd) == 0) ::inotify_rm_watch(inotify_.get(), wd);
    }
}

// The watch of `path` (and of the folders from its root down to it).
tarnix::Status InotifyBackend::registerLocked(std::string_view path) {
    if (path.empty() || path.front() != '/') return tarnix::Error::InvalidArg;
    if (isExcluded(path)) return {};
    const Stream* best = nullptr;
    for (auto& [id, s] : streams_) {
        if (s.started && s.rootWd >= 0 && under(path, s.path) &&
            (!best || s.path.size() > best->path.size()))
            best = &s;
    }
    if (!best) return tarnix::Error::NotFound;
    int cur = best->rootWd;
    std::size_t pos = best->path == "/" ? 1 : best->path.size() + 1;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        std::string_view comp = path.substr(pos, end - pos);
        pos = end + 1;
        if (comp.empty()) continue;
        // The folder asked for is looked up by the kernel even when the table
        // knows its name: after events were lost (a queue overflow) that name
        // may lead to another folder, or to none. The watch the kernel answers
        // with takes this place.
        std::optional<int> child = tree_.child(cur, comp);
        if (child && pos <= path.size()) {
            cur = *child;
            continue;
        }
        std::string prefix(path.substr(0, end));
        if (!child && full_) {
            // A new watch, which the limit refuses as it did last time.
            noteUnwatchedLocked(prefix);
            return tarnix::Error::NoSpaceLeft;
        }
        int err = 0;
        int wd = addWatchLocked(prefix, kTreeMask, err);
        if (wd < 0) {
            if (err == ENOSPC) noteUnwatchedLocked(prefix);
            return errorOf(err);
        }
        tree_.link(wd, cur, comp);
        cur = wd;
    }
    return {};
}

tarnix::Status InotifyBackend::attachRootLocked(Stream& s) {
    int err = 0;
    int wd = addWatchLocked(s.path, kTreeMask, err);
    if (wd < 0) {
        if (err == ENOENT || err == ENOTDIR) return {};  // watched for once it appears
        if (err == ENOSPC) noteUnwatchedLocked(s.path);
        return errorOf(err);
    }
    struct stat st {};
    if (::stat(s.path.c_str(), &st) == 0) {
        s.dev = st.st_dev;
        s.ino = st.st_ino;
    }
    if (!tree_.contains(wd)) tree_.link(wd, -1, s.path);
    s.rootWd = wd;
    return {};
}

// Watches the folders on the way to the root, as far as they exist.
// The new links are added before the old ones are let go, so a folder
// that stays on the way keeps its watch.
void InotifyBackend::watchChainLocked(StreamId id, Stream& s) {
    std::vector<ChainLink> old = std::move(s.chain);
    s.chain.clear();
    std::string prefix = "/";
    std::size_t pos = 1;
    while (s.path != "/" && pos <= s.path.size()) {
        std::size_t slash = s.path.find('/', pos);
        std::size_t end = slash == std::string::npos ? s.path.size() : slash;
        int err = 0;
        int wd = addWatchLocked(prefix, kChainMask, err);
        if (wd < 0) break;
        s.chain.push_back({wd, s.path.substr(pos, end - pos)});
        ancestorOf_[wd].push_back(id);
        prefix = s.path.substr(0, end);
        pos = end + 1;
    }
    releaseLinksLocked(id, old);
}

void InotifyBackend::unchainLocked(StreamId id, Stream& s) {
    releaseLinksLocked(id, s.chain);
    s.chain.clear();
}

void InotifyBackend::releaseLinksLocked(StreamId id, const std::vector<ChainLink>& links) {
    for (const ChainLink& link : links) {
        auto it = ancestorOf_.find(link.wd);
        if (it == ancestorOf_.end()) continue;
        auto mine = std::find(it->second.begin(), it->second.end(), id);
        if (mine != it->second.end()) it->second.erase(mine);
        if (it->second.empty()) {
            ancestorOf_.erase(it);
            if (!tree_.contains(link.wd)) ::inotify_rm_watch(inotify_.get(), link.wd);
        }
    }
}

void InotifyBackend::chainEventLocked(int wd, std::uint32_t mask, std::string_view name) {
    auto it = ancestorOf_.find(wd);
    if (it == ancestorOf_.end()) return;
    const bool gone = (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0;
    const bool named = (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0;
    for (StreamId id : it->second) {
        auto s = streams_.find(id);
        if (s == streams_.end()) continue;
        for (const ChainLink& link : s->second.chain) {
            if (link.wd == wd && (gone || (named && name == link.next))) {
                s->second.rootChanged = true;
            }
        }
    }
    if (mask & IN_IGNORED) {
        for (StreamId id : it->second) {
            auto s = streams_.find(id);
            if (s != streams_.end()) {
                std::erase_if(s->second.chain, [&](const ChainLink& l) { return l.wd == wd; });
            }
        }
        ancestorOf_.erase(it);
    }
}

void InotifyBackend::markRootsChangedLocked(int wd) {
    for (auto& [id, s] : streams_) {
        if (s.rootWd == wd) s.rootChanged = true;
    }
}

// Reports the roots noticed as changed in this pass and watches each
// again where its path now leads.
void InotifyBackend::settleRootsLocked() {
    for (int round = 0; round < 8; ++round) {
        bool any = false;
        for (auto& [id, s] : streams_) {
            if (!s.rootChanged) continue;
            s.rootChanged = false;
            if (!s.started) continue;
            any = true;
            stageToLocked(s, s.path, flag::kRootChanged, 0, nextIdLocked(), false);
            struct stat st {};
            bool same = s.rootWd >= 0 && tree_.contains(s.rootWd) &&
                        ::stat(s.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                        st.st_dev == s.dev && st.st_ino == s.ino;
            if (!same && s.rootWd >= 0) {
                dropSubtreeLocked(s.rootWd);
                s.rootWd = -1;
                s.rootChanged = false;  // dropping its own tree marked it again
            }
            watchChainLocked(id, s);
            if (s.rootWd < 0) (void)attachRootLocked(s);
        }
        if (!any) return;
    }
}

void InotifyBackend::stopLocked(StreamId id, Stream& s) {
    if (!s.started) return;
    s.started = false;
    dropRefsLocked(id);
    s.staged.clear();
    s.latest.clear();
    s.deliverAt.reset();
    unchainLocked(id, s);
    s.rootWd = -1;
    // Release the folders no started stream still needs. A kept folder
    // whose parent goes (a root inside the stopped one) becomes an anchor.
    struct Verdict {
        int wd;
        std::optional<std::string> path;
        bool keep;
    };
    std::vector<Verdict> verdicts;
    std::set<int> doomed;
    for (int wd : tree_.watches()) {
        Verdict v{wd, tree_.pathOf(wd), false};
        for (auto& [oid, o] : streams_) {
            if (v.path && o.started && under(*v.path, o.path)) v.keep = true;
        }
        if (!v.keep) doomed.insert(wd);
        verdicts.push_back(std::move(v));
    }
    for (Verdict& v : verdicts) {
        if (!v.keep) {
            tree_.erase(v.wd);
            if (ancestorOf_.count(v.wd) == 0) ::inotify_rm_watch(inotify_.get(), v.wd);
            continue;
        }
        const WatchTree::Node* n = tree_.find(v.wd);
        if (n != nullptr && n->parent >= 0 && doomed.count(n->parent) != 0) {
            tree_.anchor(v.wd, *v.path);
        }
    }
}

void InotifyBackend::noteUnwatchedLocked(const std::string& dir) {
    if (!limitWarned_) {
        limitWarned_ = true;
        tlog::warn("inotify: cannot watch ", tlog::Path{dir},
                   ": the inotify watch limit is reached; raise fs.inotify.max_user_watches "
                   "(changes there are found by periodic rescans)");
    }
    limitReached_.store(true, std::memory_order_release);
    if (!reconcileAt_) reconcileAt_ = Clock::now() + opt_.reconcileInterval;
    if (unwatched_.count(dir) != 0) return;
    if (unwatched_.size() >= kUnwatchedMax) {
        unwatchedOverflow_ = true;
        return;
    }
    unwatched_.insert(dir);
    reportUnwatchedLocked(dir);
}

void InotifyBackend::reportUnwatchedLocked(const std::string& dir) {
    std::string_view parent = parentOf(dir);
    std::string target(parent.empty() ? std::string_view(dir) : parent);
    bool inRoot = false;
    for (auto& [id, s] : streams_) {
        if (s.started && under(target, s.path)) inRoot = true;
    }
    stageLocked(inRoot ? target : dir, flag::kMustScanSubDirs | flag::kItemIsDir, 0, Merge::None,
                nullptr);
}

void InotifyBackend::dropDeadWatchesLocked() {
    const std::optional<std::vector<int>> live = liveWatches(inotify_.get());
    if (!live) return;
    const auto dead = [&](int wd) { return !std::binary_search(live->begin(), live->end(), wd); };
    std::vector<int> gone;
    for (int wd : tree_.watches()) {
        if (dead(wd)) gone.push_back(wd);
    }
    for (const auto& [wd, ids] : ancestorOf_) {
        if (dead(wd) && !tree_.contains(wd)) gone.push_back(wd);
    }
    for (int wd : gone) handleLocked(wd, IN_IGNORED, 0, {});
}

void InotifyBackend::watchFreedLocked() {
    if (!full_) return;
    full_ = false;
    if (!unwatched_.empty()) retryWanted_ = true;
}

void InotifyBackend::retryUnwatchedLocked(bool reportWaiting) {
    std::vector<std::string> dirs(unwatched_.begin(), unwatched_.end());
    for (const std::string& dir : dirs) {
        tarnix::Status st = tarnix::Error::NoSpaceLeft;
        if (!full_) {
            st = registerLocked(dir);
        } else {
            // Not tried; still a folder?
            struct stat sb {};
            if (::lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
                st = tarnix::Error::FileNotFound;
            }
        }
        const bool waiting = !st && st.error() == tarnix::Error::NoSpaceLeft;
        if (!waiting) unwatched_.erase(dir);
        if (!waiting || reportWaiting) reportUnwatchedLocked(dir);
    }
    if (unwatched_.empty() && !unwatchedOverflow_) {
        limitReached_.store(false, std::memory_order_release);
    }
}

void InotifyBackend::reconcileLocked(TimePoint now) {
    // The kernel is asked again, once at least: a raised limit, or watches
    // that other programs of the user (who share the limit) let go, make
    // room. The first refusal stops the trials until the next reconcile.
    full_ = false;
    retryUnwatchedLocked(true);
    if (unwatchedOverflow_) {
        unwatchedOverflow_ = false;
        std::uint64_t id = nextIdLocked();
        for (auto& [sid, s] : streams_) {
            if (s.started) {
                stageToLocked(s, s.path, flag::kMustScanSubDirs | flag::kItemIsDir, 0, id, false);
            }
        }
        unwatchedOverflow_ = unwatched_.size() >= kUnwatchedMax;
    }
    reconcileAt_.reset();
    if (!unwatched_.empty() || unwatchedOverflow_) {
        reconcileAt_ = now + opt_.reconcileInterval;
    } else {
        limitReached_.store(false, std::memory_order_release);
    }
}

}  // namespace tarnix::platform::watch::detail
