#include "platform/selection/selection_source.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/selection/selection_transfer.h"

namespace tarnix::platform::selection {
namespace {

using transfer::Answer;

// What another program holds in `selection` as `target`, at most
// kMaxSelectionBytes of it, over a connection of its own: Qt's own reading
// takes the whole of it, however large, on this thread.
std::optional<std::string> readOther(const char* selection, const char* target) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    transfer::Connection x(qgetenv("DISPLAY").toStdString());
    if (!x.ok()) return std::nullopt;
    const xcb_atom_t atom = x.atom(selection);
    auto owner = transfer::owned(
        xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, atom), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
    transfer::Requestor requestor(x);
    Answer answer = transfer::convert(x, requestor, atom, x.atom(target), kMaxSelectionBytes, true,
                                      transfer::Clock::now() + kSelectionTimeout);
    if (answer.status != Answer::Status::value && answer.status != Answer::Status::tooLarge)
        return std::nullopt;
    return std::move(answer.bytes);
}

// The program's own content (this thread would have to answer a request
// for it), at most kMaxSelectionBytes of it.
std::optional<std::string> ownText(QClipboard::Mode mode, const QString& type) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    if (data == nullptr || !data->hasFormat(type)) return std::nullopt;
    std::string bytes = type == QLatin1String("text/plain") ? data->text().toStdString()
                                                            : data->data(type).toStdString();
    if (bytes.size() > kMaxSelectionBytes) bytes.resize(kMaxSelectionBytes);
    return bytes;
}

}  // namespace

std::optional<std::string> QtSelectionSource::primaryText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without an X11 PRIMARY (other platforms, or no owner) there is nothing
    // to read; asking would only wait for an answer that never comes.
    if (clipboard == nullptr || !clipboard->supportsSelection()) return std::nullopt;
    if (clipboard->ownsSelection())
        return ownText(QClipboard::Selection, QStringLiteral("text/plain"));
    return readOther("PRIMARY", "UTF8_STRING");
}

std::optional<std::string> QtSelectionSource::clipboardURIList() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return std::nullopt;
    if (clipboard->ownsClipboard())
        return ownText(QClipboard::Clipboard, QStringLiteral("text/uri-list"));
    return readOther("CLIPBOARD", "text/uri-list");
}

}  // namespace tarnix::platform::selection
