/*
 * Builds a log line in a fixed buffer and delivers it to the registered callback. Each kind of
 * piece ends up in the string_view overload of add, which cuts at the capacity and keeps the text
 * terminated. Registering and emitting share only the callback pair, under one mutex.
 */
#include "core/log.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

namespace tarnix::tlog {
namespace {

// Guards only the callback pair; never held while formatting or calling.
std::mutex g_lock;
Callback g_cb = nullptr;
void* g_ctx = nullptr;

}  // namespace

void setCallback(Callback cb, void* ctx) noexcept {
    std::lock_guard lk(g_lock);
    g_cb = cb;
    g_ctx = ctx;
}

bool enabled() noexcept {
    std::lock_guard lk(g_lock);
    return g_cb != nullptr;
}

void Line::add(std::string_view s) noexcept {
    // len_ never passes kLineMax, so the subtraction cannot wrap: with 1,020 bytes held, a 10-byte
    // piece adds 3.
    std::size_t n = std::min(s.size(), kLineMax - len_);
    std::memcpy(buf_ + len_, s.data(), n);
    len_ += n;
    buf_[len_] = '\0';
}

void Line::add(Path p) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char c : p.bytes) {
        if (c < 0x20 || c == 0x7f) {
            char esc[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
            if (len_ + 4 > kLineMax) break;  // no room for the whole escape: the line ends here
            add(std::string_view(esc, 4));
        } else {
            add(std::string_view(reinterpret_cast<const char*>(&c), 1));
        }
        if (len_ == kLineMax) break;
    }
    buf_[len_] = '\0';
}

void Line::addSigned(long long v) noexcept {
    // The longest 64-bit value takes 20 characters, sign included; to_chars writes no NUL, so the
    // length comes from r.ptr.
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    add(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
}

void Line::addUnsigned(unsigned long long v) noexcept {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    add(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
}

void emit(Level level, const Line& line) noexcept {
    Callback cb;
    void* ctx;
    {
        // Copied out so that a callback which itself logs or calls setCallback does not lock
        // g_lock twice on one thread.
        std::lock_guard lk(g_lock);
        cb = g_cb;
        ctx = g_ctx;
    }
    if (cb) cb(ctx, static_cast<std::int32_t>(level), line.text());
}

}  // namespace tarnix::tlog
