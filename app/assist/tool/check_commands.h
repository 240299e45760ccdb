// `tarnix-assist brief`: the requirements check's brief reader run on a file
// from the command line, for developers. A PDF is read page by page (each
// page a page span of the text), any other file as UTF-8 text.
#pragma once

#include <QStringList>
#include <QTextStream>

#include <optional>

#include "assist/check/check_records.h"

namespace tarnix::assist::tool {

// The file as a check input: its text, the page spans and page count of a
// PDF, its file name. Nothing when it cannot be read (said on `err`).
std::optional<AssistCheckInput> readCheckInput(const QString& path, QTextStream& err);

// `arguments`: one brief. Prints every requirement (id, location, text, its
// checks and notes), then the issues. Returns 0, or 2 for a usage error or
// an unreadable file.
int runBrief(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace tarnix::assist::tool
