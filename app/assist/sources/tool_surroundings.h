// What a tool (Compare, Convert, Check, the Calculate worksheet) reads of
// the conversation and how it speaks: the context's sources as they are
// now, the source selected among them, and a sentence for the screen
// reader. The assistant's controller implements it over its session; the
// command-line tool and the tests hand a FixedSources.
//
// Main thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

class AssistToolSurroundings {
  public:
    virtual ~AssistToolSurroundings() = default;
    virtual std::vector<AssistSource> currentSources() const = 0;
    virtual std::optional<Uuid> selectedSourceID() const = 0;
    virtual void announce(const QString& text) = 0;
};

// Sources and a selection its owner sets, with every announcement kept in
// order.
class FixedSources final : public AssistToolSurroundings {
  public:
    std::vector<AssistSource> currentSources() const override { return sources; }
    std::optional<Uuid> selectedSourceID() const override { return selected; }
    void announce(const QString& text) override { announced.push_back(text); }

    std::vector<AssistSource> sources;
    std::optional<Uuid> selected;
    QStringList announced;
};

}  // namespace tarnix::assist
