#include "platform/selection/selection_source.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tarnix::platform::selection {

std::optional<std::string> QtSelectionSource::primaryText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without an X11 PRIMARY (other platforms, or no owner) there is nothing
    // to read; asking would only wait for an answer that never comes.
    if (clipboard == nullptr || !clipboard->supportsSelection()) return std::nullopt;
    const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

std::optional<std::string> QtSelectionSource::clipboardURIList() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return std::nullopt;
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (data == nullptr || !data->hasFormat(QStringLiteral("text/uri-list"))) return std::nullopt;
    return data->data(QStringLiteral("text/uri-list")).toStdString();
}

}  // namespace tarnix::platform::selection
