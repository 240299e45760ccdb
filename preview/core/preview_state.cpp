/*
 * Words the find's position: the zero-based matchIndex is shown plus 1, and a total at the cap
 * reads "first 2000" because the search stops counting there.
 */
#include "preview/core/preview_state.h"

#include "preview/core/preview_find.h"

namespace tarnix::preview {

QString findPositionText(std::size_t current, std::size_t total) {
    if (total < 1) return QStringLiteral("No matches");
    const QString first =
        total >= PreviewFind::maximumMatches ? QStringLiteral("first ") : QString();
    return QStringLiteral("%1 of %2%3").arg(current).arg(first).arg(total);
}

QString PreviewFindState::position() const {
    if (term.isEmpty()) return {};
    return findPositionText(matchIndex + 1, matchCount);
}

}  // namespace tarnix::preview
