/*
 * Erases the usage history: stored keys and open counts directly, other copies through a signal to
 * their owners.
 */
#include "settings_window/history_store.h"

#include "actions/open_metrics_store.h"
#include "usage/recents_store.h"

namespace tarnix::settings_window {

HistoryStore::HistoryStore(QSettings& defaults, actions::OpenMetricsStore& openCounts,
                           QObject* parent)
    : QObject(parent), defaults_(defaults), openCounts_(openCounts) {}

void HistoryStore::clearAll() {
    defaults_.remove(actions::RecentsStore::kKey);
    Q_EMIT historyDidClear();
    openCounts_.clear();
    defaults_.remove(kSuggestionUsesKey);
    // Writes the removals out now instead of leaving them to a later automatic sync.
    defaults_.sync();
}

}  // namespace tarnix::settings_window

#include "moc_history_store.cpp"
