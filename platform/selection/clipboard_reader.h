// The clipboard (the X11 CLIPBOARD selection) as the program reads it: over
// an X connection of its own, so on any thread and never through Qt's,
// which reads a whole clipboard on the main thread however large it is;
// and within bounds the caller states: the types on offer, the text up to
// a number of bytes, the data of one type up to another.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::platform::selection {

struct ClipboardWant {
    std::size_t textBytes = 0;  // 0: no text
    // A longer text: its first textBytes bytes (cut), else none at all.
    bool textPrefix = false;
    // The first of these types on offer is read, up to dataBytes (a larger
    // value is not read).
    std::vector<std::string> dataTypes;
    std::size_t dataBytes = 0;
    // Short values (a password manager's hint), each up to kHintBytes.
    std::vector<std::string> hintTypes;
};

inline constexpr std::size_t kHintBytes = 256;

struct ClipboardContent {
    // False: nobody owns the clipboard, or its owner did not answer in time.
    bool answered = false;
    std::vector<std::string> types;   // the MIME types and names the owner offers
    std::optional<std::string> text;  // UTF-8; none without text (or a longer one refused)
    bool textCut = false;             // the text was longer than asked
    std::optional<std::string> dataType;
    std::string data;
    bool dataTooLarge = false;  // the type was on offer, its value larger than asked
    std::map<std::string, std::string> hints;

    bool offers(const std::string& type) const;
};

class ClipboardReader {
  public:
    virtual ~ClipboardReader() = default;
    // Any thread; blocks until the owner answered or `timeout` passed.
    virtual ClipboardContent read(const ClipboardWant& want,
                                  std::chrono::milliseconds timeout) const = 0;
};

// Over xcb: `display` as DISPLAY gives it, empty for the environment's.
class XcbClipboardReader final : public ClipboardReader {
  public:
    explicit XcbClipboardReader(std::string display = {}) : display_(std::move(display)) {}
    ClipboardContent read(const ClipboardWant& want,
                          std::chrono::milliseconds timeout) const override;

  private:
    std::string display_;
};

}  // namespace tarnix::platform::selection
