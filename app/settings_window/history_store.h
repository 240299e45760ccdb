// Clearing the usage history from the General tab: the recents list, the
// history sidebar, the open counts and the launcher's suggestion choices.
// The engine's stores (frecency.db, content, vectors) are not touched.
// Main thread only.
#pragma once

#include <QObject>
#include <QSettings>

namespace tarnix::actions {
class OpenMetricsStore;
}

namespace tarnix::settings_window {

class HistoryStore final : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kSuggestionUsesKey = "tarnix.suggestionUses";

    HistoryStore(QSettings& defaults, actions::OpenMetricsStore& openCounts,
                 QObject* parent = nullptr);

    // Removes the stored recents, tells the recents and the activity
    // history to empty themselves (historyDidClear), clears the open counts
    // and removes the suggestion choices, in that order.
    void clearAll();

  Q_SIGNALS:
    void historyDidClear();

  private:
    QSettings& defaults_;
    actions::OpenMetricsStore& openCounts_;
};

}  // namespace tarnix::settings_window
