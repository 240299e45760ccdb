// The inotify backend's epoll loop: the wake, timer, inotify and mount-table
// descriptors; inotify events read and turned into stream events; folders
// that appear watched with everything below them; delivery to the streams
// and the timers that are due.
#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/watch/inotify_backend_impl.h"
#include "platform/watch/paths.h"

namespace tarnix::platform::watch::detail {

// Each pass arms the timer, sleeps in epoll_wait, updates the shared state under mu_, and runs the
// callbacks once mu_ is released. Inotify records go from readAllLocked through handleLocked,
// which stages events on the streams; takeLocked then moves a stream's batch into a Delivery for
// deliver to hand over. Methods ending in Locked expect mu_ to be held. The first half of a rename
// waits in sources_, and while any wait there, a batch that is merely due is held back. A write to
// wakeFd_ ends the sleep early.
void InotifyBackend::poke() {
    std::uint64_t one = 1;
    ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
    (void)n;  // a full counter already wakes the loop
}

void InotifyBackend::pass(Clock::duration left) {
    {
        std::lock_guard lock(mu_);
        // Armed from the state before the sleep, so work another thread adds later cannot shorten
        // this wait unless it also wakes the loop.
        programTimerLocked();
    }
    // Rounding up keeps a short wait from turning into a busy poll: 0.4 ms becomes 1 ms, not 0. A
    // negative remainder is clamped to 0.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    epoll_event evs[8];
    int n =
        ::epoll_wait(epoll_.get(), evs, 8, static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX)));
    // These are filled under mu_ and used after it is released, so a callback that needs mu_ does
    // not deadlock.
    std::vector<Delivery> out;
    std::vector<TimerCallback> fire;
    std::vector<TimerId> fired;
    std::uint64_t served = 0;
    {
        std::lock_guard lock(mu_);
        // When epoll_wait fails, for example on a signal, n is -1: the loop is skipped and the
        // deadline work below still runs.
        for (int i = 0; i < n; ++i) {
            int fd = evs[i].data.fd;
            if (fd == wakeFd_.get() || fd == timerFd_.get()) {
                std::uint64_t v;
                // Reading resets the counter; left unread, the descriptor would stay readable.
                ssize_t r = ::read(fd, &v, sizeof v);
                (void)r;
            } else if (fd == inotify_.get()) {
                readAllLocked();
            } else if (fd == mountFd_.get()) {
                mountsChangedLocked();
            }
        }
        TimePoint now = Clock::now();
        if (pairDeadline_ && now >= *pairDeadline_) {
            // The other half of a rename may already be queued, so read once more before settling
            // the sources that are left.
            readAllLocked();
            resolveSourcesLocked();
        }
        if (reconcileAt_ && now >= *reconcileAt_) reconcileLocked(now);
        if (retryWanted_) {
            // Cleared before the call, so a request raised during it is kept for a later pass.
            retryWanted_ = false;
            retryUnwatchedLocked(false);
        }
        if (!flushWanted_.empty()) {
            // Takes in changes already queued, so that a flush covers them too.
            readAllLocked();
            resolveSourcesLocked();
        }
        for (auto& [id, s] : streams_) {
            bool forced = flushWanted_.count(id) != 0;
            bool due = s.deliverAt && now >= *s.deliverAt && sources_.empty();
            // A flush or a batch of kDeliverAt events goes out even while renames are unpaired;
            // only the timed case waits for sources_ to empty.
            if (!s.staged.empty() && (forced || due || s.staged.size() >= kDeliverAt)) {
                takeLocked(id, s, now, out);
            }
        }
        flushWanted_.clear();
        // Noted under the same lock as the batches, but published in flushDone_ only after the
        // callbacks return. A flush numbered while they run is therefore left to a later pass.
        served = flushSeq_;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.at <= now) {
                // The timer leaves timers_ before its callback runs, so it fires once, and
                // fired[i] stays the id that belongs to fire[i].
                fired.push_back(it->first);
                fire.push_back(std::move(it->second.cb));
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    deliver(out);
    for (std::size_t i = 0; i < fire.size(); ++i) fire[i](fired[i]);
    {
        std::lock_guard lock(mu_);
        flushDone_ = std::max(flushDone_, served);
    }
    flushCv_.notify_all();
}

void InotifyBackend::deliver(std::vector<Delivery>& out) {
    std::vector<Event> events;
    for (Delivery& d : out) {
        events.clear();
        events.reserve(d.events.size());
        // The vector is reused for the next delivery, so a callback may use its span only until it
        // returns.
        for (const Staged& e : d.events) events.push_back({e.path, e.id, e.fileId, e.flags});
        (*d.callback)(d.stream, std::span<const Event>(events));
    }
}

// Arms the timerfd for the earliest thing the loop must do.
void InotifyBackend::programTimerLocked() {
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        if (!next || t < *next) next = t;
    };
    for (auto& [id, t] : timers_) consider(t.at);
    for (auto& [id, s] : streams_) {
        // Delivery waits for renames to pair (pairDeadline_) first.
        if (!s.staged.empty() && s.deliverAt && sources_.empty()) consider(*s.deliverAt);
    }
    if (pairDeadline_) consider(*pairDeadline_);
    if (reconcileAt_) consider(*reconcileAt_);
    // An all-zero spec disarms the timerfd, which is right when nothing is pending. For a real
    // deadline ns is raised to at least 1, so that it cannot disarm by accident. 2,500,000,000 ns
    // becomes 2 s and 500,000,000 ns.
    itimerspec spec{};
    if (next) {
        auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(next->time_since_epoch()).count();
        if (ns <= 0) ns = 1;
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    ::timerfd_settime(timerFd_.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

void InotifyBackend::takeLocked(StreamId id, Stream& s, TimePoint now, std::vector<Delivery>& out) {
    if (s.staged.empty()) return;
    // Done while the batch is still in the stream, because sources_ keeps what stageLocked
    // recorded about staged rename events.
    dropRefsLocked(id);
    out.push_back({s.callback, id, std::move(s.staged)});
    s.staged.clear();
    s.latest.clear();
    s.deliverAt.reset();
    s.lastDelivery = now;
}

void InotifyBackend::readAllLocked() {
    alignas(inotify_event) char buf[64 * 1024];
    // The cap on reads keeps a steady flood of events from holding mu_ without end; an interrupted
    // read uses up one of the turns.
    for (int i = 0; i < kReadsPerPass; ++i) {
        ssize_t n = opt_.readEvents(inotify_.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t off = 0;
        while (off + sizeof(inotify_event) <= static_cast<std::size_t>(n)) {
            auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            // len counts the null padding after the name: "a.txt" padded to 16 bytes makes a
            // 32-byte record, and strnlen cuts the name back to 5.
            std::size_t size = sizeof(inotify_event) + ev->len;
            if (off + size > static_cast<std::size_t>(n)) break;
            std::string_view name(ev->name, ev->len == 0 ? 0 : ::strnlen(ev->name, ev->len));
            handleLocked(ev->wd, ev->mask, ev->cookie, name);
            off += size;
        }
    }
    settleRootsLocked();
    // An existing deadline is kept, so a stream of new renames cannot keep pushing it back.
    if (!sources_.empty() && !pairDeadline_) pairDeadline_ = Clock::now() + kPairWait;
}

void InotifyBackend::handleLocked(int wd, std::uint32_t mask, std::uint32_t cookie,
                                  std::string_view name) {
    // An overflow record names no watch or path, so it is handled before any lookup: each started
    // stream is told to rescan from its root, all under one id.
    if (mask & IN_Q_OVERFLOW) {
        std::uint64_t id = nextIdLocked();
        for (auto& [sid, s] : streams_) {
            if (s.started) {
                stageToLocked(s, s.path, flag::kMustScanSubDirs | flag::kKernelDropped, 0, id,
                              false);
            }
        }
        dropDeadWatchesLocked();
        return;
    }
    if (mask & IN_IGNORED) watchFreedLocked();
    // Runs before the tree_ check, so events on watches that tree_ does not hold get here too.
    chainEventLocked(wd, mask, name);
    if (!tree_.contains(wd)) return;
    if (mask & IN_IGNORED) {
        markRootsChangedLocked(wd);
        // The kernel has already dropped this watch; the entry goes last because
        // markRootsChangedLocked is given the wd.
        tree_.erase(wd);
        return;
    }
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // A folder inside a root is reported by its parent; only a root's
        // own going is news.
        markRootsChangedLocked(wd);
        return;
    }
    std::optional<std::string> dir = tree_.pathOf(wd);
    if (!dir) return;
    if (name.empty()) {
        // The folder's own attributes: its parent reports them, except
        // for a root, whose parent is watched for names only.
        if ((mask & IN_ATTRIB) && isRootWdLocked(wd)) {
            stageLocked(*dir, flag::kItemInodeMetaMod | flag::kItemXattrMod | flag::kItemIsDir, 0,
                        Merge::Coalesce, nullptr);
        }
        return;
    }
    std::string path = join(*dir, name);
    const bool isDir = (mask & IN_ISDIR) != 0;
    const std::uint32_t dirFlag = isDir ? flag::kItemIsDir : 0;
    if (mask & IN_CREATE) {
        auto [type, ino] = examine(path, isDir);
        stageLocked(path, flag::kItemCreated | type, ino, Merge::None, nullptr);
        // Staged after the folder's own creation, so a rescan request follows the event that
        // introduces the folder.
        if (isDir) newTreeLocked(path);
    }
    if (mask & IN_DELETE) stageLocked(path, flag::kItemRemoved | dirFlag, 0, Merge::None, nullptr);
    if (mask & IN_MODIFY) {
        stageLocked(path, flag::kItemModified | (isDir ? dirFlag : flag::kItemIsFile), 0,
                    Merge::Coalesce, nullptr);
    }
    if (mask & IN_ATTRIB) {
        stageLocked(path, flag::kItemInodeMetaMod | flag::kItemXattrMod | dirFlag, 0,
                    Merge::Coalesce, nullptr);
    }
    if (mask & IN_MOVED_FROM) {
        // Both halves of a rename carry the same cookie, which is the key for pairing them. The
        // child's watch is remembered because an inotify watch follows the inode, not the path.
        Source& src = sources_[cookie];
        if (isDir) {
            if (std::optional<int> child = tree_.child(wd, name)) src.childWd = *child;
        }
        stageLocked(path, flag::kItemRenamed | dirFlag, 0, Merge::Source, &src.staged);
    }
    if (mask & IN_MOVED_TO) movedToLocked(wd, cookie, name, path, isDir);
}

// The type flags and inode of an item that was just created or moved in.
std::pair<std::uint32_t, std::uint64_t> InotifyBackend::examine(const std::string& path,
                                                                bool isDir) {
    struct stat st {};
    // The item may be gone already; then only the event's own folder bit is known and the inode is
    // 0. lstat reports a symlink itself, not its target.
    if (::lstat(path.c_str(), &st) != 0) return {isDir ? flag::kItemIsDir : 0, 0};
    std::uint32_t type = S_ISDIR(st.st_mode)   ? flag::kItemIsDir
                         : S_ISLNK(st.st_mode) ? flag::kItemIsSymlink
                                               : flag::kItemIsFile;
    return {type, static_cast<std::uint64_t>(st.st_ino)};
}

// A folder appeared: watch it and everything below it now, before any of
// it changes unseen; when it already holds entries, ask for its rescan.
void InotifyBackend::newTreeLocked(const std::string& path) {
    if (isExcluded(path)) return;
    bool any = false;
    // An explicit stack, so deep trees do not deepen the call stack.
    std::vector<std::string> todo{path};
    while (!todo.empty()) {
        std::string dir = std::move(todo.back());
        todo.pop_back();
        // Watch first, list second: an entry made after the watch raises an event, and one made
        // before it shows up in the listing. The other order would leave a gap between the two.
        if (isExcluded(dir) || !registerLocked(dir)) continue;
        // O_NOFOLLOW stops the walk from leaving the tree if the folder has been swapped for a
        // symlink.
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // On success the DIR owns fd and closedir closes it; on failure fd must be closed here.
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            continue;
        }
        while (dirent* e = ::readdir(d)) {
            std::string_view n(e->d_name);
            if (n == "." || n == "..") continue;
            any = true;
            bool sub = e->d_type == DT_DIR;
            // Some file systems do not fill in d_type, so the entry is looked up without following
            // links.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                sub = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISDIR(st.st_mode);
            }
            if (sub) todo.push_back(join(dir, n));
        }
        ::closedir(d);
    }
    // Entries older than their watch raised no event; one rescan request at the top covers every
    // level.
    if (any) {
        stageLocked(path, flag::kMustScanSubDirs | flag::kItemIsDir, 0, Merge::None, nullptr);
    }
}

void InotifyBackend::openMountTable() {
    int fd = ::open(opt_.mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    mountFd_ = tarnix::Fd(fd);
    mounts_ = parseMountInfo(readMountTable());
    epoll_event ev{};
    // The kernel signals a changed mount table as a priority and error condition, not as readable
    // data.
    ev.events = EPOLLPRI | EPOLLERR;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) mountFd_.reset();
}

std::string InotifyBackend::readMountTable() {
    std::string text;
    // The same descriptor is read again after each change, so it must return to the start.
    if (::lseek(mountFd_.get(), 0, SEEK_SET) != 0) return text;
    char buf[16 * 1024];
    for (;;) {
        ssize_t n = ::read(mountFd_.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

void InotifyBackend::mountsChangedLocked() {
    std::vector<Mount> now = parseMountInfo(readMountTable());
    MountChanges c = diffMounts(mounts_, now);
    mounts_ = std::move(now);
    auto report = [&](const std::string& point, std::uint32_t f) {
        std::uint64_t id = 0;
        for (auto& [sid, s] : streams_) {
            // Both directions count: a stream on /srv/a hears of a mount at /srv/a/disk and of one
            // at /srv, which covers its root.
            if (!s.started || !(under(point, s.path) || under(s.path, point))) continue;
            // Drawn on the first match and shared by all streams concerned, so a mount that
            // touches none uses up no id.
            if (id == 0) id = nextIdLocked();
            stageToLocked(s, point, f, 0, id, false);
        }
    };
    // Unmounts go first, so a point in both lists is reported as gone and then as mounted.
    for (const std::string& p : c.unmounted) report(p, flag::kUnmount);
    for (const std::string& p : c.mounted) report(p, flag::kMount);
}

}  // namespace tarnix::platform::watch::detail
