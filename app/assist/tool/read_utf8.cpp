#include "assist/tool/read_utf8.h"

#include <QFile>
#include <QFileInfo>

namespace tarnix::assist::tool {

std::optional<QString> readUtf8(const QString& path, QTextStream& err) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "cannot read " << path << ": " << file.errorString() << "\n";
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

std::optional<AssistSource> readTextDocument(const QString& path, QTextStream& err) {
    const std::optional<QString> text = readUtf8(path, err);
    if (!text) return std::nullopt;
    AssistSource source;
    source.id = Uuid::random();
    source.kind =
        AssistSourceKind::document(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    source.title = QFileInfo(path).fileName();
    source.text = *text;
    return source;
}

}  // namespace tarnix::assist::tool
