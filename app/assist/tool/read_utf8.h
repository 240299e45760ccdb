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

// The file as a document source the way the assistant holds it: a PDF (by
// its name's extension) read by the PDF reader, page spans and recognised
// scanned pages included; any other file as UTF-8 text with a fresh id, the
// file's address and name. Nothing when it cannot be read, said on `err`:
// "cannot read PATH: reason", or "refused PATH: message" for a PDF the reader
// refuses, which sets `refused`.
std::optional<AssistSource> readTextDocument(const QString& path, QTextStream& err,
                                             bool* refused = nullptr);

}  // namespace tarnix::assist::tool
