// One question and everything that happened to it: the backend it went to,
// its state, the answer so far, the passages sent, the coverage of each
// source and the citation check. The session changes a turn and counts every
// change in `revision`, so views can tell a changed turn from an unchanged one.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "assist/sources/assist_backend.h"
#include "assist/sources/assist_coverage.h"
#include "assist/sources/assist_prompt.h"
#include "assist/sources/assist_source.h"

namespace tarnix::assist {

struct AssistTurn {
    // Where a turn stands; `stopped` carries the reason shown, `failed` its error.
    struct State {
        enum class Case { stopped, failed, preparing, streaming, complete };

        Case kind = Case::preparing;
        QString reason;                    // stopped only
        std::optional<AssistError> error;  // failed only

        static State stopped(QString reason) { return {Case::stopped, std::move(reason), {}}; }
        static State failed(AssistError error) { return {Case::failed, {}, std::move(error)}; }
        static State preparing() { return {Case::preparing, {}, {}}; }
        static State streaming() { return {Case::streaming, {}, {}}; }
        static State complete() { return {Case::complete, {}, {}}; }

        bool operator==(const State&) const = default;
    };

    Uuid id;
    QString question;
    AssistBackendDescriptor backend;
    int revision = 0;
    State state;
    QString answer;
    std::optional<AssistFinishReason> finish;
    std::optional<QString> servedBy;
    std::optional<AssistPrompt> prompt;
    std::vector<AssistPassage> sentPassages;  // in prompt order
    std::vector<AssistSourceCoverage> coverage;
    int historyTurns = 0;
    AssistCitations citations;
    int waitingSeconds = 0;

    // The first sent passage with this id: exactly what went with this turn,
    // even after its source has changed.
    std::optional<AssistPassage> passage(const QString& passageID) const;

    bool operator==(const AssistTurn&) const = default;
};

}  // namespace tarnix::assist
