// Small panel state kept in the user defaults across launches: the panel's
// last frame and the results / preview split (PanelFrameStore), and the last
// three folders the user worked in (PlacesStore), which Ctrl+1 to Ctrl+3
// insert into the query as filters.
//
// Main thread only. The frame is stored in Qt's screen coordinates (origin
// top left) in the text form "{{x, y}, {w, h}}".
#pragma once

#include <optional>
#include <vector>

#include <QRectF>
#include <QString>

class QSettings;

namespace tarnix::panel {

inline constexpr const char* kPanelFrameKey = "tarnix.panel.frame";
inline constexpr const char* kPanelSplitKey = "tarnix.panel.split";
inline constexpr const char* kPlacesKey = "tarnix.places";

namespace PanelFrameStore {

// The stored frame when it is at least 100 by 100; otherwise none.
std::optional<QRectF> loadFrame(const QSettings& defaults);
// Stores a frame of at least 100 by 100; a smaller one leaves the stored value.
void saveFrame(const QRectF& rect, QSettings& defaults);
// The results' share of the split: the stored value when 0.05 < x < 0.95,
// else 0.42.
double loadFraction(const QSettings& defaults);
// The controller's write of the split after a divider drag or a reset.
void saveFraction(double fraction, QSettings& defaults);

// The rectangle's text form and its lenient reading (a zero rectangle for
// text it cannot read).
QString rectToString(const QRectF& rect);
QRectF rectFromString(const QString& text);

}  // namespace PanelFrameStore

struct TarnixPlace {
    QString label;  // the folder's display name
    QString path;   // its absolute path
    bool operator==(const TarnixPlace&) const = default;
};

class PlacesStore {
  public:
    // Loads the list at once; `defaults` (not owned) may be null for a list
    // kept in memory only.
    explicit PlacesStore(QSettings* defaults);

    // Most recent first, at most three, no two with the same path.
    const std::vector<TarnixPlace>& places() const { return places_; }
    void remember(const QString& path);

  private:
    void save();

    QSettings* defaults_;
    std::vector<TarnixPlace> places_;
};

}  // namespace tarnix::panel
