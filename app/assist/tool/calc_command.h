// `tarnix-assist calc`: the Calculate tool's worksheet over files from the
// command line, for developers. Reads the files as document sources (a PDF
// through the assistant's PDF reader, anything else as UTF-8 text), lets the
// worksheet read their amounts, applies the match, ticks, operations and
// split settings given, and prints the rows and the plain-text calculation.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace tarnix::assist::tool {

// `arguments`: FILE... [--tick IDS] [--subtract IDS] [--people N]
// [--shares SPEC] [--match], IDS separated by commas. Returns 0, 1 when a
// document was refused, or 2 for a usage error, an unreadable file or an
// id no row has (said on `err`).
int runCalc(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace tarnix::assist::tool
