/*
 * Hands out increasing event ids and saves, ahead of use, the end of the block they come from. The
 * constructor loads the saved id, next() counts up from it, and reserve() rewrites the file when a
 * block is used up. If saving fails, ids are still handed out and one warning is logged.
 */
#include "platform/watch/event_counter.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "core/fsutil.h"
#include "core/log.h"
#include "platform/watch/paths.h"
#include "platform/watch/watch_backend.h"

namespace tarnix::platform::watch {
namespace {

// The folder and the name of the counter file.
std::pair<std::string, std::string> split(const std::string& file) {
    std::string_view dir = parentOf(file);
    if (dir.empty()) return {".", file};
    return {std::string(dir), file.substr(file.rfind('/') + 1)};
}

// The saved first unused id, or 1 when the file is missing or unreadable.
std::uint64_t readSaved(const std::string& file) {
    auto [dir, name] = split(file);
    auto fd = tarnix::openDir(dir);
    if (!fd) return 1;
    auto text = tarnix::readFileAt(fd->get(), name.c_str(), 64);
    if (!text) return 1;
    std::string_view t = *text;
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Text after the number, a zero or an overflowing value all count as unreadable.
    if (ec != std::errc{} || end != t.data() + t.size() || v == 0) return 1;
    return v;
}

tarnix::Status writeSaved(const std::string& file, std::string_view text) {
    auto [dir, name] = split(file);
    auto fd = tarnix::openDir(dir);
    if (!fd) return fd.error();
    return tarnix::writeFileAtomic(fd->get(), name, text, false);
}

}  // namespace

EventCounter::EventCounter(std::string file, std::uint64_t block)
    : file_(std::move(file)), block_(block == 0 ? 1 : block) {
    if (!file_.empty()) next_ = readSaved(file_);
    current_.store(next_ == 1 ? 0 : next_ - 1, std::memory_order_release);
    // Nothing is reserved yet, so the first next() saves a new block before it returns an id.
    reservedEnd_ = next_;
}

void EventCounter::reserve() {
    // Compared by subtraction so that next_ + block_ cannot overflow. With a block of 65536 and
    // next_ at 1, the file gets 65537.
    reservedEnd_ = next_ > kSinceNow - block_ ? kSinceNow : next_ + block_;
    if (file_.empty()) return;
    // The longest 64-bit number has 20 digits, so to_chars cannot run out of room, and one byte is
    // held back for the line break.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, reservedEnd_);
    (void)ec;
    *end++ = '\n';
    auto st = writeSaved(file_, std::string_view(buf, static_cast<std::size_t>(end - buf)));
    if (!st && !warned_) {
        // The ids of this run still increase; only the next run may repeat some.
        warned_ = true;
        tlog::warn("inotify: cannot save the event counter ", tlog::Path{file_}, ": ", st.error());
    }
}

std::uint64_t EventCounter::next(bool& wrapped) {
    wrapped = false;
    // Setting both values to 1 makes the check below reserve, and save, a fresh block.
    if (next_ == kSinceNow) {
        next_ = 1;
        reservedEnd_ = 1;
        wrapped = true;
    }
    if (next_ >= reservedEnd_) reserve();
    std::uint64_t id = next_++;
    current_.store(id, std::memory_order_release);
    return id;
}

}  // namespace tarnix::platform::watch
