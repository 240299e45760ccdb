// Geometry rules of the panel's results / preview split.
#pragma once

#include <algorithm>

namespace tarnix::panel {

// The results column's share of the split when nothing else is stored.
inline constexpr double kDefaultSplitFraction = 0.42;

// Where the divider goes for an available width: the results' share, but
// the results column at least 280 wide and the preview at least 320 wide
// unless that would push the results below 280.
inline int splitPosition(int available, double fraction) {
    if (available <= 1) return 280;
    const double wanted = std::max(available * fraction, 280.0);
    return int(std::min(wanted, std::max(available - 320.0, 280.0)));
}

}  // namespace tarnix::panel

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace tarnix::panel {

// Where the divider of a split `width` wide may go, given the position the
// user's drag proposes: the results column keeps at least 280 (less when the
// split is under 600), the preview at least 320, never pushing the results
// limit below 280 (or below the width when that is under 280).
inline int splitMinPosition(int width, int proposed) {
    return std::max(proposed, std::min(std::max(width - 320, 0), 280));
}
inline int splitMaxPosition(int width, int proposed) {
    return std::min(proposed, std::max(width - 320, std::min(width, 280)));
}

// One screen as the panel sees it: its whole frame and the part free of
// docks and bars.
struct ScreenArea {
    QRect frame;
    QRect available;
};

// The screen a panel opens on: the first whose frame holds the pointer,
// else the primary one; none when there is no screen at all.
inline std::optional<ScreenArea> pointerScreen(QPoint pointer,
                                               const std::vector<ScreenArea>& screens,
                                               std::optional<ScreenArea> primary) {
    for (const ScreenArea& s : screens)
        if (s.frame.contains(pointer)) return s;
    return primary;
}

// The panel centred on the screen under the pointer (else the primary
// one); none when there is no screen at all.
inline std::optional<QRect> centredFrame(QPoint pointer, const std::vector<ScreenArea>& screens,
                                         std::optional<ScreenArea> primary, QSize panel) {
    const std::optional<ScreenArea> chosen = pointerScreen(pointer, screens, primary);
    if (!chosen) return std::nullopt;
    const QRect& a = chosen->available;
    return QRect(
        QPoint(a.x() + (a.width() - panel.width()) / 2, a.y() + (a.height() - panel.height()) / 2),
        panel);
}

// The frame to restore: the stored one when it lies wholly on the screen
// under the pointer (or the first screen when none holds the pointer);
// otherwise none, and the panel is centred instead. A frame that only
// touches the screen (its monitor gone, the desktop made smaller) would
// open mostly out of sight.
inline std::optional<QRect> restorableFrame(QPoint pointer, const std::vector<ScreenArea>& screens,
                                            std::optional<QRect> stored) {
    if (!stored || stored->width() < 100 || stored->height() < 100 || screens.empty())
        return std::nullopt;
    const std::optional<ScreenArea> chosen = pointerScreen(pointer, screens, screens.front());
    if (!chosen->frame.contains(*stored)) return std::nullopt;
    return stored;
}

}  // namespace tarnix::panel
