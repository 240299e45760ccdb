// What other programs have selected or copied, as the shell reads it to hand
// a search to Tarnix: the X11 PRIMARY selection (the text last selected
// anywhere) and a file list on the clipboard ("text/uri-list", as file
// managers copy files). Main thread only.
#pragma once

#include <optional>
#include <string>

namespace tarnix::platform::selection {

class SelectionSource {
  public:
    virtual ~SelectionSource() = default;
    // The PRIMARY selection's text; nothing when no program owns the
    // selection or it holds no text.
    virtual std::optional<std::string> primaryText() = 0;
    // The clipboard's "text/uri-list" body; nothing when it holds none.
    virtual std::optional<std::string> clipboardURIList() = 0;
};

// Through the Qt clipboard of the running QGuiApplication.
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
