// The developer program's one way to read a file given on the command line.
#pragma once

#include <QString>
#include <QTextStream>

#include <optional>

namespace tarnix::assist::tool {

// The file's text as UTF-8; nothing when it cannot be read, said on `err`
// ("cannot read PATH: reason").
std::optional<QString> readUtf8(const QString& path, QTextStream& err);

}  // namespace tarnix::assist::tool
