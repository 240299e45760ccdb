// The panel's last frame and the results / preview split, kept in the user
// defaults across launches ("tarnix.panel.frame", "tarnix.panel.split").
// The frame is stored in Qt's screen coordinates (origin top left) in the
// text form "{{x, y}, {w, h}}".
//
// Main thread only.
#pragma once

#include <QRectF>
#include <QString>

#include <optional>

class QSettings;

namespace tarnix::panel {

inline constexpr const char* kPanelFrameKey = "tarnix.panel.frame";
inline constexpr const char* kPanelSplitKey = "tarnix.panel.split";

namespace PanelFrameStore {

// The stored frame when it is at least 100 by 100; otherwise none.
std::optional<QRectF> loadFrame(const QSettings& defaults);
// Stores a frame of at least 100 by 100; a smaller one leaves the stored value.
void saveFrame(const QRectF& rect, QSettings& defaults);
// The results' share of the split: the stored value when 0.05 < x < 0.95,
// else 0.42.
double loadFraction(const QSettings& defaults);
void saveFraction(double fraction, QSettings& defaults);

QString rectToString(const QRectF& rect);
// A zero rectangle for text it cannot read.
QRectF rectFromString(const QString& text);

}  // namespace PanelFrameStore

}  // namespace tarnix::panel
