// Pasting a clipboard history entry and inserting a snippet: the text is
// put on the clipboard with the program's marker (so the history does not
// record it again) and handed to the insertion into the application that
// was active before the panel, when the program has one.
#pragma once

#include <QObject>

#include <functional>
#include <string>

#include "launcher/clipboard/clipboard_history.h"
#include "launcher/clipboard/snippet_store.h"
#include "launcher/launcher_actions.h"

namespace tarnix::launcher {

class TextPasting final : public ClipboardPaste, public SnippetInsert {
  public:
    struct Links {
        ClipboardHistory* history = nullptr;  // required
        SnippetStore* snippets = nullptr;     // required
        Pasteboard* pasteboard = nullptr;     // required
        // Gives the previous application the focus back and pastes the
        // clipboard there; empty: the text stays on the clipboard.
        std::function<void(const std::string& text)> insertIntoPreviousApplication;
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
        // Where a snippet's {clipboard} is read; null: Qt's global pool.
        ClipboardWorker* worker = nullptr;
    };
    explicit TextPasting(Links links) : links_(std::move(links)) {}

    bool paste(const settings::Uuid& entry) override;
    // A snippet with {clipboard} is inserted once the clipboard was read,
    // off the main thread (at most ClipboardHistory::kMaxTextBytes of it).
    bool insert(const settings::Uuid& snippet) override;

  private:
    void hand(const std::string& text);
    Links links_;
    QObject context_;  // tells a read's answer that this is still there
};

}  // namespace tarnix::launcher
