// `tarnix-assist brief` and `check`: the requirements check's brief reader
// and draft checker run on files from the command line, for developers. A
// PDF is read page by page (each page a page span of the text, its page
// count kept), any other file as UTF-8 text.
#pragma once

#include <QStringList>
#include <QTextStream>

#include <optional>

#include "assist/check/check_records.h"

namespace tarnix::assist::tool {

// The file read as a document the user adds, as the check reads it: its
// text, the page spans and page count of a PDF, its file name. Nothing when
// it cannot be read (said on `err`).
std::optional<AssistCheckInput> readCheckInput(const QString& path, QTextStream& err);

// `arguments`: one brief. Prints every requirement (id, location, text, its
// checks and notes), then the issues. Returns 0, or 2 for a usage error or
// an unreadable file.
int runBrief(const QStringList& arguments, QTextStream& out, QTextStream& err);

// `arguments`: the brief and, optionally, the draft. Prints the plain-text
// checklist of the draft checked against the brief today, in the system's
// time zone, with the draft's file as the one document in the context.
// Returns 0, or 2 for a usage error or an unreadable file.
int runCheck(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace tarnix::assist::tool
