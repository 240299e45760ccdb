// The developer program's one way to read a file given on the command line.
#pragma once

#include <QString>
#include <QTextStream>

#include <optional>

#include "assist/sources/assist_source.h"

namespace tarnix::assist::tool {

// The file's text as UTF-8; nothing when it cannot be read, said on `err`
// ("cannot read PATH: reason").
std::optional<QString> readUtf8(const QString& path, QTextStream& err);

// The UTF-8 file as a document source: a fresh id, the file's address and
// name, its text; nothing when it cannot be read (said on `err`).
std::optional<AssistSource> readTextDocument(const QString& path, QTextStream& err);

}  // namespace tarnix::assist::tool
