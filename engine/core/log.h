// Engine log lines and the one process-wide log callback.
//
// A line is formatted only when a callback is registered, into a 1,024-byte
// buffer (at most 1,023 bytes of text, always NUL-terminated), and handed to
// the callback after the log lock is released, on the thread that logs.
//
//   tlog::warn("ignore file ", tlog::Path{path}, ": ", err);
//
// Pieces are concatenated: string views as they are, integers in decimal,
// tarnix::Error by name, tlog::Path with bytes below 0x20 and 0x7f escaped as
// "\xNN" so a file name cannot forge a second log line.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"

namespace tarnix::tlog {

enum class Level : std::int32_t { Err = 0, Warn = 1, Info = 2, Debug = 3 };

// Same shape as tarnix_log_cb of the C interface.
using Callback = void (*)(void* ctx, std::int32_t level, const char* message);

void setCallback(Callback cb, void* ctx) noexcept;
bool enabled() noexcept;

inline constexpr std::size_t kLineMax = 1023;

struct Path {
    std::string_view bytes;
};

// The line being built; callers use the level functions below.
class Line {
  public:
    void add(std::string_view s) noexcept;
    void add(Path p) noexcept;
    void add(tarnix::Error e) noexcept { add(tarnix::errorName(e)); }
    void add(const char* s) noexcept { add(std::string_view(s ? s : "")); }
    void add(char c) noexcept { add(std::string_view(&c, 1)); }
    void add(bool b) noexcept { add(b ? std::string_view("true") : std::string_view("false")); }
    template <std::signed_integral I>
    void add(I v) noexcept {
        addSigned(static_cast<long long>(v));
    }
    template <std::unsigned_integral I>
    requires(!std::same_as<I, bool>) void add(I v) noexcept {
        addUnsigned(static_cast<unsigned long long>(v));
    }

    const char* text() const noexcept { return buf_; }
    std::size_t size() const noexcept { return len_; }

  private:
    void addSigned(long long v) noexcept;
    void addUnsigned(unsigned long long v) noexcept;
    char buf_[kLineMax + 1] = {};
    std::size_t len_ = 0;
};

void emit(Level level, const Line& line) noexcept;

template <class... A>
void write(Level level, const A&... parts) noexcept {
    if (!enabled()) return;
    Line line;
    (line.add(parts), ...);
    emit(level, line);
}

template <class... A>
void err(const A&... p) noexcept {
    write(Level::Err, p...);
}
template <class... A>
void warn(const A&... p) noexcept {
    write(Level::Warn, p...);
}
template <class... A>
void info(const A&... p) noexcept {
    write(Level::Info, p...);
}
template <class... A>
void debug(const A&... p) noexcept {
    write(Level::Debug, p...);
}

}  // namespace tarnix::tlog
