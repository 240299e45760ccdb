#include "assist/tool/read_utf8.h"

#include <QFile>

namespace tarnix::assist::tool {

std::optional<QString> readUtf8(const QString& path, QTextStream& err) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "cannot read " << path << ": " << file.errorString() << "\n";
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace tarnix::assist::tool
