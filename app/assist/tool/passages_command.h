// `tarnix-assist passages`: the grounding of the assistant run on files from
// the command line, for developers. Reads UTF-8 text files as document
// sources, numbers their passages with one counter, selects for a question
// and a budget, and prints every passage, the coverage of each source, the
// fit estimate and, with an answer file, its valid, invalid and unsupported
// citations.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace tarnix::assist::tool {

// `arguments`: what follows "passages" on the command line. Returns the exit
// status: 0, or 2 for a usage error or an unreadable file (said on `err`).
int runPassages(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace tarnix::assist::tool
