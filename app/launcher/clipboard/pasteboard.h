// The desktop clipboard as the clipboard history, the snippets and the
// assistant see it: a change count, the content read within bounds off the
// main thread, and the program's own writes, which carry a marker type so
// the history never records them.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/selection/clipboard_reader.h"

namespace tarnix::launcher {

using platform::selection::ClipboardContent;
using platform::selection::ClipboardWant;

// The type the program's own writes carry, with empty data.
inline constexpr char kInternalWriteType[] = "app.tarnix.internal-paste";

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    // Main thread. Grows by one at every change of the clipboard's content.
    virtual std::uint64_t changeCount() const = 0;
    // Any thread, never the main one: the content now, no more of it than
    // `want` asks for (a clipboard of any size costs that much at most).
    virtual ClipboardContent read(const ClipboardWant& want) const = 0;
    // Main thread. Replaces the content with `text` plus the internal marker.
    virtual void writeOwnText(const std::string& text) = 0;
};

// The X11 clipboard (the CLIPBOARD selection): its changes as Qt reports
// them, its content over a connection of its own (Qt's reading would take
// the whole of it on the main thread). On a platform whose clipboard is
// the process's own memory (offscreen, minimal: nothing outside can put
// anything there) the content is copied as it changes and read from that
// copy; on any other (Wayland) nothing is read.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
  public:
    // How long a read waits for the clipboard's owner.
    static constexpr std::chrono::milliseconds kReadTimeout{2000};

    explicit QtPasteboard(QObject* parent = nullptr);

    std::uint64_t changeCount() const override { return changes_; }
    ClipboardContent read(const ClipboardWant& want) const override;
    void writeOwnText(const std::string& text) override;
    // Main thread, for a row built on a keystroke: the text, at most
    // `maxBytes` of it, waiting at most kQuickReadTimeout for another owner
    // (the program's own content is taken as it is, since this thread would
    // have to answer for it).
    std::string textNow(std::size_t maxBytes) const;
    static constexpr std::chrono::milliseconds kQuickReadTimeout{300};

  private:
    // The in-process clipboard's content, copied at each change.
    struct Held {
        std::vector<std::string> types;
        std::map<std::string, std::string> values;
        std::optional<std::string> text;
    };
    void hold();
    ClipboardContent readHeld(const ClipboardWant& want) const;

    std::uint64_t changes_ = 0;
    bool x11_ = false;
    bool inProcess_ = false;
    mutable std::mutex heldMutex_;
    std::shared_ptr<const Held> held_;
    platform::selection::XcbClipboardReader reader_;
};

}  // namespace tarnix::launcher
