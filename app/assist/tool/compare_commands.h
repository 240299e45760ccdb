// `tarnix-assist tokens`, `lines` and `compare`: the Compare tool's word
// tokens, the line index and the comparison run on files, for developers. The file is read
// as UTF-8; one item a line, control characters and line separators inside an
// item written as escapes (\n, \t, \u2028, …) so that every item stays on its
// line.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace tarnix::assist::tool {

// `tokens [--spaces] FILE` (the arguments after "tokens"): one line per token,
// "location,length<TAB>kind<TAB>text" with kind "number", "space" or "-".
// Returns 0, or 2 for a usage error or an unreadable file (said on `err`).
int runTokens(const QStringList& arguments, QTextStream& out, QTextStream& err);

// `lines FILE`: one line per line of the index, "label<TAB>text".
int runLines(const QStringList& arguments, QTextStream& out, QTextStream& err);

// `compare ORIGINAL CHANGED [--words] [--ignore-spacing]`: the comparison of
// two files as the Compare tool reports it in full, titled by the files'
// names. Returns 0, or 2 for a usage error or an unreadable file.
int runCompare(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace tarnix::assist::tool
