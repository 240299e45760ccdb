#include "launcher/timers/timer_store.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/corrupt_file.h"
#include "core/fsutil.h"
#include "launcher/timers/timer_alerts.h"
#include "platform/notify/dbus_notifications.h"
#include "settings/settings_store.h"
#include "settings/user_paths.h"
#include "settings/uuid.h"

namespace tarnix::launcher {

namespace {

using json = nlohmann::json;
using Clock = TimerRecord::Clock;

// The file's dates count from 2001-01-01 00:00:00 UTC.
constexpr std::int64_t kReferenceEpoch = 978'307'200;
// A larger file is no list of day-long timers; it is treated as unreadable.
constexpr std::size_t kFileMax = 16u << 20;

double toReferenceSeconds(Clock::time_point t) {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()) - seconds(kReferenceEpoch);
    return static_cast<double>(ns.count()) / 1e9;
}

std::optional<Clock::time_point> fromReferenceSeconds(double s) {
    using namespace std::chrono;
    // Whole seconds and the fraction apart, so the fraction keeps its digits.
    // Beyond what the clock holds is a date no timer can carry.
    if (!std::isfinite(s) || std::fabs(s) > 9.0e9) return std::nullopt;
    const double whole = std::floor(s);
    const auto fraction = nanoseconds(std::llround((s - whole) * 1e9));
    return Clock::time_point(duration_cast<Clock::duration>(
        seconds(static_cast<std::int64_t>(whole) + kReferenceEpoch) + fraction));
}

std::string plural(std::int64_t n, const char* one, const char* many) {
    return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

struct SharedParts {
    std::unique_ptr<platform::DBusNotifications> notifications;
    std::unique_ptr<ScheduledTimerAlerts> alerts;
    std::unique_ptr<TimerStore> store;
};

SharedParts& sharedParts() {
    static SharedParts parts;
    return parts;
}

}  // namespace

std::string TimerFormatting::label(std::int64_t seconds) {
    if (seconds < 1) return std::to_string(seconds) + " seconds";
    if (seconds % 3600 == 0) return plural(seconds / 3600, "hour", "hours");
    if (seconds % 60 == 0) return plural(seconds / 60, "minute", "minutes");
    return plural(seconds, "second", "seconds");
}

TimerStore::TimerStore(std::optional<std::string> file, TimerAlerts* alerts, Options options)
    : storageURL_(file ? std::move(*file) : fileURL()),
      alerts_(alerts),
      options_(std::move(options)) {
    load();
    const Clock::time_point now = options_.now();
    // A timer still listed at load that has ended did so while the program
    // was not running (one that ends while it runs leaves the list when its
    // alert fires): it is told of once, then dropped. The running ones are
    // armed again with what remains.
    // Iterators rather than the ranges form, whose result clang 14 cannot
    // use with this standard library (the sanitizer build compiles this).
    const auto ended = std::stable_partition(
        timers_.begin(), timers_.end(), [&](const TimerRecord& t) { return t.fireDate > now; });
    if (ended != timers_.end()) {
        if (alerts_)
            for (auto t = ended; t != timers_.end(); ++t) alerts_->missed(*t);
        timers_.erase(ended, timers_.end());
        persist();
    }
    if (alerts_)
        for (const TimerRecord& t : timers_) alerts_->submit(t, now);
}

std::string TimerStore::fileURL() {
    return settings::SettingsStore::appSupportDir() + "/timers.json";
}

TimerStore& TimerStore::shared() {
    SharedParts& parts = sharedParts();
    if (!parts.store) {
        if (!parts.alerts) {
            parts.notifications = std::make_unique<platform::DBusNotifications>();
            parts.alerts = std::make_unique<ScheduledTimerAlerts>(*parts.notifications);
            // A delivered alert's timer leaves the list (and the file) at
            // once, so the next start does not tell of it again.
            parts.alerts->onFired([](const std::string& id) { TimerStore::shared().cancel(id); });
        }
        parts.store = std::make_unique<TimerStore>(std::nullopt, parts.alerts.get());
    }
    return *parts.store;
}

void TimerStore::resetShared(std::unique_ptr<TimerStore> next) {
    sharedParts().store = std::move(next);
}

void TimerStore::load() {
    const settings::PathParts where = settings::splitPath(storageURL_);
    Result<Fd> dir = openDir(where.dir);
    if (!dir) return;
    Result<std::string> bytes = readFileAt(dir->get(), where.name.c_str(), kFileMax);
    if (!bytes) return;  // missing or unreadable: start empty, the file as it is
    std::optional<std::vector<TimerRecord>> decoded =
        bytes->size() > kFileMax ? std::nullopt : decode(*bytes);
    if (decoded) {
        timers_ = std::move(*decoded);
        return;
    }
    // Keep what could not be read before a later change replaces it.
    if (Result<std::string> aside = setCorruptAside(dir->get(), where.name); !aside && options_.log)
        options_.log("Tarnix: timers.json could not be set aside: " +
                     std::string(errorName(aside.error())));
}

void TimerStore::persist() {
    const settings::PathParts where = settings::splitPath(storageURL_);
    auto failed = [&](Error e) {
        if (options_.log) options_.log("Tarnix: timer save failed: " + std::string(errorName(e)));
    };
    if (Status s = makeDirs(where.dir); !s) return failed(s.error());
    Result<Fd> dir = openDir(where.dir);
    if (!dir) return failed(dir.error());
    if (Status s = writeFileAtomic(dir->get(), where.name, encode(timers_), true); !s)
        failed(s.error());
}

std::vector<TimerRecord> TimerStore::activeTimers(Clock::time_point now) {
    std::vector<TimerRecord> kept;
    kept.reserve(timers_.size());
    for (const TimerRecord& t : timers_)
        if (t.fireDate > now) kept.push_back(t);
    if (kept.size() != timers_.size()) {
        timers_ = kept;
        persist();
    }
    std::ranges::stable_sort(kept, {}, &TimerRecord::fireDate);
    return kept;
}

std::optional<TimerRecord> TimerStore::start(std::int64_t seconds, Clock::time_point now) {
    if (seconds < 1 || seconds > kMaxSeconds) return std::nullopt;
    TimerRecord t;
    t.id = options_.newId ? options_.newId() : settings::Uuid::random().text();
    t.fireDate = now + std::chrono::seconds(seconds);
    t.seconds = seconds;
    t.label = TimerFormatting::label(seconds);
    timers_.push_back(t);
    persist();
    if (alerts_) alerts_->submit(t, now);
    return t;
}

void TimerStore::cancel(const std::string& id) {
    std::erase_if(timers_, [&](const TimerRecord& t) { return t.id == id; });
    persist();
    if (alerts_) alerts_->remove(id);
}

std::string TimerStore::encode(const std::vector<TimerRecord>& timers) {
    // The keys in the order the file's readers have always seen them.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const TimerRecord& t : timers) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["id"] = t.id;
        o["fireDate"] = toReferenceSeconds(t.fireDate);
        o["seconds"] = t.seconds;
        o["label"] = t.label;
        array.push_back(std::move(o));
    }
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<TimerRecord>> TimerStore::decode(std::string_view bytes) {
    const json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    std::vector<TimerRecord> out;
    for (const json& item : doc) {
        if (!item.is_object()) return std::nullopt;
        const auto id = item.find("id");
        const auto fire = item.find("fireDate");
        const auto seconds = item.find("seconds");
        const auto label = item.find("label");
        if (id == item.end() || fire == item.end() || seconds == item.end() || label == item.end())
            return std::nullopt;
        if (!id->is_string() || !fire->is_number() || !label->is_string()) return std::nullopt;
        if (!seconds->is_number_integer() ||
            (seconds->is_number_unsigned() &&
             seconds->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
            return std::nullopt;
        const std::optional<Clock::time_point> date = fromReferenceSeconds(fire->get<double>());
        if (!date) return std::nullopt;
        out.push_back(TimerRecord{id->get<std::string>(), *date, seconds->get<std::int64_t>(),
                                  label->get<std::string>()});
    }
    return out;
}

std::optional<std::string> SharedTimerControl::start(std::int64_t seconds) {
    const std::optional<TimerRecord> t =
        TimerStore::shared().start(seconds, TimerStore::Clock::now());
    if (!t) return std::nullopt;
    return t->label;
}

void SharedTimerControl::cancel(const std::string& id) {
    TimerStore::shared().cancel(id);
}

}  // namespace tarnix::launcher
