// The session with a way to place a source as a reader would have made it
// (pages, recognized lines, a picture), for the tests of the session and of
// the views over it.
#pragma once

#include "assist/session/assist_session.h"

namespace tarnix::assist {

class TestSession : public AssistSession {
  public:
    using AssistSession::AssistSession;
    void putSource(AssistSource source) {
        Q_EMIT willChange();
        sources_.push_back(std::move(source));
        Q_EMIT sourcesChanged();
    }
};

}  // namespace tarnix::assist
