#include "launcher/clipboard/text_pasting.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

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
    const auto& entries = links_.history->entries();
    if (!entries.empty()) context.clipboardHistory = entries.front().text;
    if (snippet->expansion.find("{clipboard}") == std::string::npos) {
        hand(SnippetStore::expand(*snippet, context));
        return true;
    }
    // The clipboard is another program's, of any size: read off the main
    // thread, no more of it than a history entry holds.
    // The answer goes to the application object, which outlives every job,
    // and is dropped there once this is gone.
    auto job = [this, alive = QPointer<QObject>(&context_), board = links_.pasteboard,
                snippet = *snippet, context = std::move(context)]() mutable {
        ClipboardWant want;
        want.textBytes = ClipboardHistory::kMaxTextBytes;
        want.textPrefix = true;
        context.clipboard = board->read(want).text.value_or(std::string());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, snippet = std::move(snippet), context = std::move(context)] {
                if (alive) hand(SnippetStore::expand(snippet, context));
            },
            Qt::AutoConnection);
    };
    if (links_.worker)
        links_.worker->run(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
    return true;
}

}  // namespace tarnix::launcher
