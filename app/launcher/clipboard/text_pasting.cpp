#include "launcher/clipboard/text_pasting.h"

namespace tarnix::launcher {

void TextPasting::hand(const std::string& text) {
    links_.pasteboard->writeOwnText(text);
    links_.history->noteOwnWrite();
    if (links_.insertIntoPreviousApplication) links_.insertIntoPreviousApplication(text);
}

bool TextPasting::paste(const settings::Uuid& id) {
    const std::optional<ClipboardEntry> entry = links_.history->entry(id);
    if (!entry) return false;
    hand(entry->text);
    return true;
}

bool TextPasting::insert(const settings::Uuid& id) {
    const std::optional<settings::Snippet> snippet = links_.snippets->snippet(id);
    if (!snippet) return false;
    SnippetStore::Context context;
    context.now = links_.now();
    context.clipboard = links_.pasteboard->text().value_or(std::string());
    const auto& entries = links_.history->entries();
    if (!entries.empty()) context.clipboardHistory = entries.front().text;
    hand(SnippetStore::expand(*snippet, context));
    return true;
}

}  // namespace tarnix::launcher
