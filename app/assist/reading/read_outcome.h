// What a reader of the assistant's sources gives back: the source, the
// refusal that names the file and says what to do, or the word that the
// task it ran for was cancelled (a stop by the user, never shown as a fault).
#pragma once

#include <QString>

#include <variant>

#include "assist/sources/assist_backend.h"
#include "assist/sources/assist_source.h"

namespace tarnix::assist {

struct ReadCancelled {
    bool operator==(const ReadCancelled&) const = default;
};

// The text a developer's tool prints for a cancelled read.
inline QString readCancelledText() {
    return QStringLiteral("Reading was cancelled.");
}

using SourceRead = std::variant<AssistSource, AssistError, ReadCancelled>;

// A file's name as the texts quote it: “name”.
inline QString quotedName(const QString& name) {
    return u"\u201C"_qs + name + u"\u201D"_qs;
}

// A refusal of kind `documentUnreadable`: no recovery buttons.
inline AssistError documentUnreadable(QString message) {
    return AssistError{AssistError::Kind::documentUnreadable, std::move(message), {}};
}

}  // namespace tarnix::assist
