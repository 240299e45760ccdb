#include "panel/panel_session.h"

#include <utility>

namespace tarnix::panel {

void PanelSession::setLifecycle(Lifecycle lifecycle) {
    if (lifecycle_ == lifecycle || lifecycle_ == Lifecycle::tornDown) return;
    lifecycle_ = lifecycle;
    Q_EMIT lifecycleChanged(lifecycle_);
}

void PanelSession::setQuery(const QString& text) {
    if (text == query_) return;
    query_ = text;
    Q_EMIT queryChanged(query_);
}

void PanelSession::setMode(launcher::LauncherMode mode) {
    mode_ = std::move(mode);
    Q_EMIT modeChanged();
}

void PanelSession::setHits(std::vector<engine_client::Hit> hits, std::string answering) {
    hits_ = std::move(hits);
    shownQuery_ = std::move(answering);
    Q_EMIT hitsChanged();
}

}  // namespace tarnix::panel
