// The clipboard history and the snippet store as the settings window's
// Launcher tab sees them: the history's size and its clearing, and the
// snippet store's edits.
#pragma once

#include "launcher/clipboard/clipboard_history.h"
#include "launcher/clipboard/snippet_store.h"
#include "launcher/launcher_stores.h"

namespace tarnix::launcher {

class ClipboardHistoryLink final : public ClipboardHistoryStore {
  public:
    explicit ClipboardHistoryLink(ClipboardHistory& history) : history_(history) {}
    std::size_t entryCount() const override { return history_.entries().size(); }
    void clearAll() override { history_.clear(); }

  private:
    ClipboardHistory& history_;
};

class SnippetEditorLink final : public SnippetEditor {
  public:
    explicit SnippetEditorLink(SnippetStore& snippets) : snippets_(snippets) {}
    void update(const settings::Snippet& snippet) override { snippets_.update(snippet); }
    void remove(const settings::Uuid& id) override { snippets_.remove(id); }

  private:
    SnippetStore& snippets_;
};

}  // namespace tarnix::launcher
