// `tarnix-assist amounts`: the amount reader run on files from the command
// line, for developers. Reads UTF-8 text files as document sources, numbers
// their amounts with one counter and prints each amount's id, location,
// label, category, value with currency and notes.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace tarnix::assist::tool {

// `arguments`: the files. Returns the exit status: 0, or 2 for a usage error
// or an unreadable file (said on `err`).
int runAmounts(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace tarnix::assist::tool
