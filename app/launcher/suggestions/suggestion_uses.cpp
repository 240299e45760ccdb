/*
 * Keeps a map from row id to use count in one settings value and reads it back for ranking. The
 * readers and the recorder share one check of the stored value, so a malformed value counts as no
 * data instead of giving wrong numbers. Nothing is cached between calls: each one reads the
 * settings again, and recording writes the whole map back.
 */
#include "launcher/suggestions/suggestion_uses.h"

#include <QVariantMap>
#include <algorithm>
#include <optional>
#include <vector>

namespace tarnix::launcher {
namespace {

// The stored counts, or none when the value is missing or of another shape.
std::optional<QVariantMap> stored(const QSettings& defaults) {
    // The whole map is accepted or refused: a single entry that is not an integer discards the
    // rest, so callers may use toInt() on what they get.
    const QVariant value = defaults.value(SuggestionUses::kKey);
    if (!value.isValid() || value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int type = it.value().typeId();
        if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
            type != QMetaType::ULongLong)
            return std::nullopt;
    }
    return map;
}

}  // namespace

int SuggestionUses::uses(const std::string& rowId) const {
    const std::optional<QVariantMap> map = stored(defaults_);
    if (!map) return 0;
    return map->value(QString::fromStdString(rowId), 0).toInt();
}

std::unordered_map<std::string, int> SuggestionUses::allUses() const {
    std::unordered_map<std::string, int> out;
    const std::optional<QVariantMap> map = stored(defaults_);
    if (!map) return out;
    for (auto it = map->cbegin(); it != map->cend(); ++it)
        out.emplace(it.key().toStdString(), it.value().toInt());
    return out;
}

void SuggestionUses::record(const std::string& rowId) {
    // A missing or malformed value starts as an empty map here, so the write below replaces it.
    QVariantMap map = stored(defaults_).value_or(QVariantMap());
    const QString id = QString::fromStdString(rowId);
    // An id not seen before reads as 0 and is stored as 1.
    map[id] = map.value(id, 0).toInt() + 1;
    // The 401st id triggers the cut to 300, which leaves room for 100 new ids before the next
    // sort.
    if (map.size() > kMaxIds) {
        std::vector<std::pair<QString, int>> entries;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.emplace_back(it.key(), it.value().toInt());
        // The map iterates in key order and the sort is stable, so ids with equal counts stay in
        // key order and the later keys are cut first.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        entries.resize(kKeptIds);
        map.clear();
        for (const auto& [key, count] : entries) map[key] = count;
    }
    defaults_.setValue(kKey, map);
}

}  // namespace tarnix::launcher
