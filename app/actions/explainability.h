// Explainability: the lines of the ranking popover for one hit — which
// query words matched where, the bonuses the hit's flags tell of, how often
// and how recently the user opened the file, its age and the raw score.
// The lines describe what the hit carries; they do not recompute a score.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

#include "actions/open_metrics_store.h"
#include "engine_client/records.h"

namespace tarnix::actions::Explainability {

using TimePoint = std::chrono::system_clock::time_point;

// The hit's lines at `now`, reading its open counts from `opens`.
QStringList reasons(const engine_client::Hit& hit, TimePoint now, const OpenMetricsStore& opens);

// "just now" (under a minute, or in the future), else whole minutes
// ("5 min"), hours ("23 h") or days ("2 d").
QString age(TimePoint date, TimePoint now);

}  // namespace tarnix::actions::Explainability
