// A context text as the tests make it: pasted, at its first revision, under
// a new id. Header only, for tests.
#pragma once

#include "assist/sources/assist_source.h"

namespace tarnix::assist::testing {

inline AssistSource textSource(const QString& title, const QString& text,
                               AssistSourceKind kind = AssistSourceKind::pasted()) {
    AssistSource s;
    s.id = Uuid::random();
    s.kind = std::move(kind);
    s.title = title;
    s.text = text;
    s.revision = 1;
    return s;
}

}  // namespace tarnix::assist::testing
