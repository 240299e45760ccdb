// `tarnix-assist convert NAME FILE` and `suggest FILE`: one conversion of the Convert tool run on
// a file read as UTF-8, for developers. Prints the summary, each note on its
// own line and, when there is one, a blank line and the output as it stands.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace tarnix::assist::tool {

// The arguments after "convert". NAME is a conversion's raw value
// ("formatJSON", "tableToMarkdown", …). Returns 0 with a result, 2 for a usage
// error, a conversion not available here or an unreadable file (said on `err`).
int runConvert(const QStringList& arguments, QTextStream& out, QTextStream& err);

// `tarnix-assist suggest FILE`: the raw value of the conversion suggested for
// the file's text, or "none". Returns 0, or 2 for a usage error or an
// unreadable file.
int runSuggest(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace tarnix::assist::tool
