// The developer program's way to read the files given on its command line:
// as the assistant reads them, so that a command and the pane it stands for
// see the same text.
#pragma once

#include <QString>
#include <QTextStream>

#include <optional>

#include "assist/sources/assist_source.h"

namespace tarnix::assist::tool {

// The file as a document source, read by the assistant's document loader as
// a file the user adds is: a text in its encoding, a saved e-mail, RTF, a
// PDF with its pages, a picture by text recognition. Nothing when it cannot
// be read, said on `err`: "cannot read PATH: No such file or directory" when
// there is no such file, else "refused PATH: " and the loader's message
// word for word, which sets `refused`. A text the loader cut at its limit
// is said on `err` too.
std::optional<AssistSource> readDocument(const QString& path, QTextStream& err,
                                         bool* refused = nullptr);

// A tool that takes a text of its own length rather than what the loader
// reads of a document: the most characters (UTF-16 units) it takes and its
// name.
struct ToolLimit {
    qsizetype characters = 0;
    QString tool;
};
// The file read as above but up to the tool's limit: a file whose text is
// longer is refused ("refused PATH: more than 8,000,000 characters, the most
// Convert takes"), never handed on cut short.
std::optional<AssistSource> readDocument(const QString& path, QTextStream& err,
                                         const ToolLimit& limit, bool* refused = nullptr);

// The file's bytes as text decoded as the document loader decodes a text
// file (UTF-16 by its mark, UTF-8 with a few bad bytes repaired, else
// Windows-1252): for a file that stands for typed or pasted text. Nothing
// when it cannot be read, said on `err` ("cannot read PATH: reason").
std::optional<QString> readText(const QString& path, QTextStream& err);

}  // namespace tarnix::assist::tool
