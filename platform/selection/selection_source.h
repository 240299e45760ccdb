// What other programs have selected or copied, as the shell reads it to hand
// a search to Tarnix: the X11 PRIMARY selection (the text last selected
// anywhere) and a file list on the clipboard ("text/uri-list", as file
// managers copy files). Main thread only: each read is bounded in what it
// takes and in how long it waits for the other program.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tarnix::platform::selection {

// A search made from a selection needs no more (a run of files is cut to 20).
inline constexpr std::size_t kMaxSelectionBytes = 64 * 1024;
inline constexpr std::chrono::milliseconds kSelectionTimeout{1000};

class SelectionSource {
  public:
    virtual ~SelectionSource() = default;
    // The PRIMARY selection's text; nothing when no program owns the
    // selection or it holds no text.
    virtual std::optional<std::string> primaryText() = 0;
    // The clipboard's "text/uri-list" body; nothing when it holds none.
    virtual std::optional<std::string> clipboardURIList() = 0;
};

// Through the Qt clipboard of the running QGuiApplication for the program's
// own content, else over an X connection of its own.
class QtSelectionSource final : public SelectionSource {
  public:
    std::optional<std::string> primaryText() override;
    std::optional<std::string> clipboardURIList() override;
};

class FakeSelectionSource final : public SelectionSource {
  public:
    std::optional<std::string> primaryText() override { return primary; }
    std::optional<std::string> clipboardURIList() override { return uriList; }
    std::optional<std::string> primary;
    std::optional<std::string> uriList;
};

}  // namespace tarnix::platform::selection
