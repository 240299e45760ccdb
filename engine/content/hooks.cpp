/*
 * Passes changes of the name index on to the content side by one of two routes. A writable store
 * gets a queue item through push; a read-only or not yet opened one gets a line in the delta log,
 * and those routes meet in appendDeltaLine, which checks the path and writes. Nothing is kept
 * between calls: the log is opened and checked anew for each line.
 */
#include "content/hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "content/content.h"
#include "core/fsutil.h"
#include "index/index.h"

namespace tarnix::content {

void appendDeltaLine(const char* file, char marker, std::string_view path) noexcept {
    path = trimSlashes(path);
    if (path.empty() || path.size() > kDeltaPathMax ||
        path.find_first_of("\n\r") != std::string_view::npos)
        return;
    // Room for the marker, the longest path and the newline: 4,096 + 2 bytes. It is on the stack,
    // so building the line cannot throw.
    char line[kDeltaPathMax + 2];
    line[0] = marker;
    path.copy(line + 1, path.size());
    line[path.size() + 1] = '\n';
    const std::size_t len = path.size() + 2;

    int raw;
    do {
        raw = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (raw < 0 && errno == EINTR);
    const Fd fd(raw);
    if (!fd) return;
    // Asked of the open descriptor, not of the name, so the answer is about the very file written
    // to.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // A file of exactly 8 MiB is still appended to; one byte more empties it, and O_APPEND then
    // puts the line at offset 0.
    if (static_cast<std::uint64_t>(st.st_size) > kDeltaResetBytes && ::ftruncate(fd.get(), 0) != 0)
        return;
    // One write of the whole line: with O_APPEND the kernel places it at the
    // end as one piece, whatever other writers do meanwhile.
    ssize_t n;
    do {
        n = ::write(fd.get(), line, len);
    } while (n < 0 && errno == EINTR);
}

void Content::appendDelta(char marker, std::string_view path) const noexcept {
    if (!readOnly_ || deltaPath_.empty()) return;
    appendDeltaLine(deltaPath_.c_str(), marker, path);
}

namespace {

// The '+' line of a record, to the file.
void appendChanged(const char* file, const index::Index& index, std::uint32_t recordId) noexcept {
    char buf[index::kPathMax];
    const auto path = index.writePath(recordId, std::span<char>(buf, sizeof buf));
    if (!path || path->empty()) return;
    appendDeltaLine(file, '+', *path);
}

}  // namespace

void onChanged(Content* store, const index::Index& index, std::uint32_t recordId) {
    if (store == nullptr || recordId == 0) return;
    if (store->readOnly()) {
        if (!store->deltaPath().empty()) appendChanged(store->deltaPath().c_str(), index, recordId);
        return;
    }
    store->push(Item::record(recordId));
}

void onChangedUnopened(const std::string& deltaFile, const index::Index& index,
                       std::uint32_t recordId) {
    if (deltaFile.empty() || recordId == 0) return;
    appendChanged(deltaFile.c_str(), index, recordId);
}

void onRemovedUnopened(const std::string& deltaFile, std::string_view path) {
    if (!deltaFile.empty()) appendDeltaLine(deltaFile.c_str(), '-', path);
}

void onRemoved(Content* store, std::string_view path) {
    if (store == nullptr) return;
    if (store->readOnly()) {
        store->appendDelta('-', path);
        return;
    }
    // The item keeps the path as given here, so the trimming that appendDeltaLine does on the
    // other route is done before push.
    path = trimSlashes(path);
    if (path.empty()) return;
    try {
        store->push(Item::removed(std::string(path)));
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace tarnix::content
