// The text another application has selected, read from the X11 PRIMARY
// selection only when that application owns it: the owner window must
// belong to the X client of the application's window (the same resource-id
// base), else carry the same _NET_WM_PID. A selection made meanwhile in
// some other program is never taken for the application's. Each read opens
// its own X connection, so it runs on any thread and never touches Qt's;
// it takes at most kMaxPrimaryBytes of the selection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnix::platform::selection {

// The application's window as the panel saw it before it opened.
struct SelectionSourceWindow {
    std::uint32_t id = 0;  // X window id
    std::int64_t pid = 0;  // its _NET_WM_PID, 0 when unknown
};

struct PrimaryRead {
    enum class Status {
        text,         // `text` holds the selection as the owner gave it (UTF-8)
        windowGone,   // the window no longer exists (or there is no X display)
        noOwner,      // nobody owns PRIMARY
        otherClient,  // PRIMARY belongs to another program
        refused,      // the owner answered without text
        noAnswer,     // the owner did not answer in time
    };
    Status status = Status::noOwner;
    std::string text;
    bool cut = false;  // the selection was longer: `text` holds its first kMaxPrimaryBytes
};

// The most of a selection that is read, as much as of a document.
inline constexpr std::size_t kMaxPrimaryBytes = 2'097'152;

class PrimarySelectionReader {
  public:
    virtual ~PrimarySelectionReader() = default;
    // Any thread; blocks until the owner answered or `timeout` passed.
    virtual PrimaryRead read(const SelectionSourceWindow& window,
                             std::chrono::milliseconds timeout) = 0;
};

// Over xcb: `display` as DISPLAY gives it, empty for the environment's.
class XcbPrimarySelectionReader final : public PrimarySelectionReader {
  public:
    explicit XcbPrimarySelectionReader(std::string display = {});
    PrimaryRead read(const SelectionSourceWindow& window,
                     std::chrono::milliseconds timeout) override;

  private:
    std::string display_;
};

class FakePrimarySelectionReader final : public PrimarySelectionReader {
  public:
    PrimaryRead read(const SelectionSourceWindow&, std::chrono::milliseconds) override {
        return answer;
    }
    PrimaryRead answer;
};

}  // namespace tarnix::platform::selection
