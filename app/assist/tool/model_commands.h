// `tarnix-assist serve-double`, `stream` and `ask`: the model access and the
// assistant session tried by hand. serve-double runs the scripted stand-in of
// an Ollama or an OpenAI-compatible server on loopback until interrupted;
// stream asks the local backend of the saved settings (or of the options) and
// prints every event and how the answer ended; ask puts text files into an
// assistant session and asks it a question, printing the status chip, the
// fit estimate, the answer as it streams with its waiting seconds, and how
// the turn ended. An interrupt stops the answer cleanly.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace tarnix::assist::tool {

// Exit status 0, or 2 for a usage error or a port that cannot be bound.
int runServeDouble(const QStringList& arguments, QTextStream& out, QTextStream& err);
// Exit status 0 for a finished or interrupted answer, 1 for an error, 2 for
// a usage error.
int runStream(const QStringList& arguments, QTextStream& out, QTextStream& err);
// Exit status 0 for a complete or stopped answer, 1 for a failed one, 2 for
// a usage error or an unreadable file.
int runAsk(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace tarnix::assist::tool
