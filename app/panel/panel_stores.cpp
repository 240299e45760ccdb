/*
 * Moves the panel's frame, its split and its recent folders between memory and QSettings. Stored
 * values are checked when they are read: an unreadable or too small frame gives none, a split out
 * of range gives the default, and a list of places that does not decode gives an empty one. The
 * frame and split functions keep no state and go to QSettings on each call. PlacesStore reads
 * once, when it is built, then works on its own list and writes the whole of it back after each
 * folder it remembers.
 */
#include "panel/panel_stores.h"

#include <QRegularExpression>
#include <QSettings>

#include <nlohmann/json.hpp>

#include "panel/panel_logic.h"

namespace tarnix::panel {

namespace {

constexpr double kMinimumFrameSide = 100;
constexpr double kDefaultFraction = 0.42;
constexpr std::size_t kMaxPlaces = 3;

bool largeEnough(const QRectF& rect) {
    return rect.width() >= kMinimumFrameSide && rect.height() >= kMinimumFrameSide;
}

}  // namespace

namespace PanelFrameStore {

QString rectToString(const QRectF& rect) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(QString::number(rect.x(), 'g', 15), QString::number(rect.y(), 'g', 15),
             QString::number(rect.width(), 'g', 15), QString::number(rect.height(), 'g', 15));
}

// Looks only for numbers, so braces and commas do not matter, and stops after the fourth. "{{1,
// 2}, {300}}" yields three, hence an empty rectangle, which loadFrame then turns away by its size.
QRectF rectFromString(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    std::vector<double> values;
    for (auto it = number.globalMatch(text); it.hasNext() && values.size() < 4;)
        values.push_back(it.next().captured().toDouble());
    if (values.size() < 4) return {};
    return {values[0], values[1], values[2], values[3]};
}

std::optional<QRectF> loadFrame(const QSettings& defaults) {
    const QVariant stored = defaults.value(QLatin1String(kPanelFrameKey));
    // An INI value with unquoted commas reads back as a list of strings.
    QString text;
    if (stored.typeId() == QMetaType::QString)
        text = stored.toString();
    else if (stored.typeId() == QMetaType::QStringList)
        text = stored.toStringList().join(QStringLiteral(", "));
    else
        return std::nullopt;
    const QRectF rect = rectFromString(text);
    if (!largeEnough(rect)) return std::nullopt;
    return rect;
}

void saveFrame(const QRectF& rect, QSettings& defaults) {
    if (!largeEnough(rect)) return;
    defaults.setValue(QLatin1String(kPanelFrameKey), rectToString(rect));
}

double loadFraction(const QSettings& defaults) {
    const QVariant stored = defaults.value(QLatin1String(kPanelSplitKey));
    if (!stored.isValid()) return kDefaultFraction;
    bool ok = false;
    double value = stored.toDouble(&ok);
    // Text that is no number counts as 0, which the range check turns into the default.
    if (!ok) value = 0;
    return value > 0.05 && value < 0.95 ? value : kDefaultFraction;
}

void saveFraction(double fraction, QSettings& defaults) {
    defaults.setValue(QLatin1String(kPanelSplitKey), fraction);
}

}  // namespace PanelFrameStore

PlacesStore::PlacesStore(QSettings* defaults) : defaults_(defaults) {
    if (!defaults_) return;
    const QVariant stored = defaults_->value(QLatin1String(kPlacesKey));
    if (!stored.isValid()) return;
    const QByteArray bytes = stored.toByteArray();
    // With exceptions off, malformed JSON gives a discarded value, which is not an array, so the
    // list stays empty.
    const auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!doc.is_array()) return;
    // Filled apart from places_, so a bad element halfway through leaves no partial list behind.
    std::vector<TarnixPlace> loaded;
    for (const nlohmann::json& value : doc) {
        // Both members are required; one bad element rejects the whole list.
        if (!value.is_object()) return;
        const auto label = value.find("label");
        const auto path = value.find("path");
        if (label == value.end() || !label->is_string() || path == value.end() ||
            !path->is_string())
            return;
        loaded.push_back({QString::fromStdString(label->get<std::string>()),
                          QString::fromStdString(path->get<std::string>())});
    }
    if (loaded.size() > kMaxPlaces) loaded.resize(kMaxPlaces);
    places_ = std::move(loaded);
}

void PlacesStore::remember(const QString& rawPath) {
    const QString path = rawPath.trimmed();
    if (path.isEmpty()) return;
    QString label = PanelLogic::lastPathComponent(path);
    if (label.isEmpty()) label = path;
    // Removing the old entry before the insert moves a known folder to the front without pushing
    // another out: /d, /c, /b becomes /b, /d, /c.
    std::erase_if(places_, [&path](const TarnixPlace& p) { return p.path == path; });
    places_.insert(places_.begin(), TarnixPlace{label, path});
    if (places_.size() > kMaxPlaces) places_.resize(kMaxPlaces);
    save();
}

void PlacesStore::save() {
    if (!defaults_) return;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const TarnixPlace& place : places_)
        array.push_back({{"label", place.label.toStdString()}, {"path", place.path.toStdString()}});
    // Compact output with non-ASCII text kept as UTF-8; the replace handler substitutes invalid
    // bytes where the default one would throw.
    const std::string text =
        array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    defaults_->setValue(QLatin1String(kPlacesKey), QByteArray::fromStdString(text));
}

}  // namespace tarnix::panel
