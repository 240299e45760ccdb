/*
 * Counts how often each path was opened and when it was last opened, and keeps the counts across
 * runs as one JSON object under a single settings key. The constructor loads that object, record
 * changes the map in memory and schedules a delayed write, and flush writes the whole map. The map
 * is cut back to kCapacity both after loading and after each record.
 */
#include "actions/open_metrics_store.h"

#include <algorithm>
#include <vector>

#include <QSettings>
#include <nlohmann/json.hpp>

#include "settings/stored_date.h"
#include "settings/user_defaults.h"

namespace tarnix::actions {

namespace {

using nlohmann::json;
using std::chrono::system_clock;

// All or nothing: one entry with a missing field, a wrong type or an unusable date rejects the
// whole document. The expected shape is {"/a": {"opens": 3, "lastOpen": number}}.
std::optional<std::map<std::string, OpenMetricsStore::Record>> decode(const QByteArray& bytes) {
    // The final false turns exceptions off, so broken text gives a discarded value, which is
    // tested next.
    const json doc =
        json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    std::map<std::string, OpenMetricsStore::Record> out;
    for (const auto& [path, value] : doc.items()) {
        if (!value.is_object()) return std::nullopt;
        const auto opens = value.find("opens");
        const auto last = value.find("lastOpen");
        if (opens == value.end() || last == value.end() || !opens->is_number_integer() ||
            !last->is_number()) {
            return std::nullopt;
        }
        const std::optional<system_clock::time_point> lastOpen =
            settings::dateFromStored(last->get<double>());
        if (!lastOpen) return std::nullopt;
        out[path] = {opens->get<std::int64_t>(), *lastOpen};
    }
    return out;
}

}  // namespace

OpenMetricsStore::OpenMetricsStore(QSettings& defaults, std::unique_ptr<DelayedCall> writer,
                                   std::chrono::nanoseconds writeDelay, Clock now)
    : defaults_(defaults),
      writer_(std::move(writer)),
      writeDelay_(writeDelay),
      now_(std::move(now)) {
    const QVariant stored = defaults_.value(QString::fromLatin1(kKey));
    if (stored.isValid()) {
        // If decoding fails the store starts empty; the stored bytes stay as they are until the
        // next flush or clear.
        if (auto records = decode(stored.toByteArray())) records_ = std::move(*records);
    }
    trim();
}

namespace {

// The store holds a reference to the settings, so they are declared first: members are destroyed
// in reverse order, and the store goes before them.
struct SharedOpenMetrics {
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<OpenMetricsStore> store;
};

SharedOpenMetrics& sharedOpenMetrics() {
    static SharedOpenMetrics shared;
    return shared;
}

}  // namespace

OpenMetricsStore& OpenMetricsStore::shared() {
    SharedOpenMetrics& shared = sharedOpenMetrics();
    if (!shared.store) {
        shared.defaults = settings::standardUserDefaults();
        shared.store = std::make_unique<OpenMetricsStore>(*shared.defaults,
                                                          std::make_unique<TimerDelayedCall>());
    }
    return *shared.store;
}

// Resets in the same order as destruction, store first. References obtained from shared() are dead
// afterwards, and the next call to it builds a new pair.
void OpenMetricsStore::resetShared() {
    SharedOpenMetrics& shared = sharedOpenMetrics();
    shared.store.reset();
    shared.defaults.reset();
}

void OpenMetricsStore::record(const std::string& path) {
    // A path seen for the first time gets a new record here, which can push the map over its
    // capacity; hence the trim below.
    Record& r = records_[path];
    r.opens += 1;
    r.lastOpen = now_();
    trim();
    // The store owns the delayed call, so the call never outlives the store.
    writer_->start(writeDelay_, [this] { flush(); });
}

std::optional<OpenMetricsStore::Record> OpenMetricsStore::recordFor(const std::string& path) const {
    const auto it = records_.find(path);
    if (it == records_.end()) return std::nullopt;
    return it->second;
}

void OpenMetricsStore::trim() {
    if (records_.size() <= kCapacity) return;
    std::vector<std::pair<std::string, Record>> all(records_.begin(), records_.end());
    // Newest first, with ties settled by path, so the same records survive on each run.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        if (a.second.lastOpen != b.second.lastOpen) return a.second.lastOpen > b.second.lastOpen;
        return a.first < b.first;
    });
    all.resize(kCapacity);
    records_ = std::map<std::string, Record>(all.begin(), all.end());
}

void OpenMetricsStore::flush() {
    // Drops the pending delayed write, so a direct flush is not followed by a second one.
    writer_->cancel();
    json doc = json::object();
    for (const auto& [path, r] : records_)
        doc[path] = {{"opens", r.opens}, {"lastOpen", settings::storedDate(r.lastOpen)}};
    std::string bytes;
    try {
        bytes = doc.dump();
    } catch (const json::exception&) {
        return;  // a path that is not valid UTF-8: the records stay in memory
    }
    defaults_.setValue(QString::fromLatin1(kKey), QByteArray::fromStdString(bytes));
    defaults_.sync();
    ++persistenceCount_;
}

void OpenMetricsStore::clear() {
    // Cancelled first: a write still pending would put an empty object back under the key after it
    // was removed.
    writer_->cancel();
    records_.clear();
    defaults_.remove(QString::fromLatin1(kKey));
    defaults_.sync();
}

}  // namespace tarnix::actions
