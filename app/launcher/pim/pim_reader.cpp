/*
 * Turns a launcher phrase into calendar, reminder and contact rows, reading the store on a worker
 * thread so that typing is held up only briefly. For these, rows asks current for the kind's slot,
 * which gives back the last read of the same key and starts another when that is missing or stale.
 * The worker leaves its result in a shared Handoff, taken either by awaitFirst while rows waits,
 * or by landed from the event loop, which emits changed so that the caller can ask again. Slots
 * are changed only on the reader's thread; the Handoff's mutex guards the result that crosses
 * over.
 */
#include "launcher/pim/pim_reader.h"

#include <unicode/gregocal.h>

#include "launcher/overloaded.h"
#include "launcher/quick/quick_text.h"

namespace tarnix::launcher {

using platform::PimContact;
using platform::PimEvent;
using platform::PimRead;
using platform::PimTask;

namespace {

// A read taken on at 10.0 s still counts as fresh at 11.9 s; from 12.0 s it is shown once more
// while a new one runs.
constexpr auto kFresh = std::chrono::seconds(2);
constexpr auto kEventWindow = std::chrono::seconds(7200);
constexpr auto kFirstReadWait = std::chrono::milliseconds(1500);

// A read that failed and brought nothing says nothing about the calendar:
// the service is unavailable, which is not the same as an empty window.
template <class Item>
EdsBridge::Permission readState(const PimRead<Item>& read) {
    // A failed read that still brought items goes on to the line below, so its items are shown
    // under the store's availability.
    if (read.failed && read.items.empty()) return EdsBridge::Permission::restricted;
    return EdsBridge::permission(read.availability);
}

}  // namespace

PimReader::PimReader(std::shared_ptr<platform::PimStore> store)
    : PimReader(std::move(store), Options{}) {}

// Given surroundings are held by plain pointer, so they must outlive the reader. The choice reads
// options_, which therefore has to stay declared before surroundings_.
PimReader::PimReader(std::shared_ptr<platform::PimStore> store, Options options)
    : store_(std::move(store)),
      options_(std::move(options)),
      surroundings_(options_.surroundings ? options_.surroundings : &system_) {
    // One read at a time (the service answers them in turn anyway), always
    // on the same thread, which the service's client objects stay with.
    pool_.setMaxThreadCount(1);
    // Without this an idle pool thread would expire, and the next read would run on a new one.
    pool_.setExpiryTimeout(-1);
}

// Work on the pool holds this and a reference to a slot, so the members may not go before it ends.
// The stop request comes first to let a running read finish early.
PimReader::~PimReader() {
    stop_.request_stop();
    pool_.waitForDone();
}

void PimSurroundings::run(QThreadPool& pool, std::function<void()> read) {
    pool.start(std::move(read));
}

PimSurroundings::Clock::time_point PimSurroundings::now() const {
    return Clock::now();
}

std::unique_ptr<icu::TimeZone> PimSurroundings::zone() const {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

icu::Locale PimSurroundings::locale() const {
    return icu::Locale::getDefault();
}

PimReader::Clock::time_point PimReader::now() const {
    return surroundings_->now();
}

std::unique_ptr<icu::TimeZone> PimReader::zone() const {
    return surroundings_->zone();
}

icu::Locale PimReader::locale() const {
    return surroundings_->locale();
}

// The window is fixed when the read is started, not when the worker gets to it: started at 14:00,
// it asks for 14:00 to 16:00.
std::function<PimRead<PimEvent>(std::stop_token)> PimReader::reading(const Slot<PimEvent>&) const {
    const Clock::time_point from = now();
    return [store = store_, from](std::stop_token stop) {
        return store->events(from, from + kEventWindow, std::move(stop));
    };
}

std::function<PimRead<PimTask>(std::stop_token)> PimReader::reading(const Slot<PimTask>&) const {
    // Today in the local calendar: from its first moment to the next day's.
    const Clock::time_point at = now();
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone, hence the release.
    icu::GregorianCalendar calendar(zone().release(), locale(), status);
    Clock::time_point from = at, to = at;
    if (U_SUCCESS(status)) {
        if (const std::optional<UDate> start = quick::startOfDay(calendar, quick::toUDate(at))) {
            from = to = quick::fromUDate(*start);
            // A calendar day is added rather than 24 hours, as a day on which the clocks change
            // lasts 23 or 25. If a step fails the range stays empty, with from equal to to.
            calendar.add(UCAL_DATE, 1, status);
            if (U_SUCCESS(status)) to = quick::fromUDate(calendar.getTime(status));
            if (U_FAILURE(status)) to = from;
        }
    }
    return [store = store_, from, to](std::stop_token stop) {
        return store->tasksDue(from, to, std::move(stop));
    };
}

std::function<PimRead<PimContact>(std::stop_token)> PimReader::reading(
    const Slot<PimContact>& slot) const {
    // The name is copied, since slot.wanted may change on the reader's thread while the worker
    // runs.
    return [store = store_, name = slot.wanted](std::stop_token stop) {
        return store->contacts(name, std::move(stop));
    };
}

template <class Item>
void PimReader::start(Slot<Item>& slot) {
    // The slot is filled in before the work is handed over, so surroundings that run it at once
    // are fine too: the result waits in the handoff and landed is still only queued.
    slot.inFlight = true;
    const std::uint64_t generation = ++slot.generation;
    auto handoff = std::make_shared<Handoff<Item>>();
    slot.pending = handoff;
    slot.pendingKey = slot.wanted;
    auto read = reading(slot);
    auto work = [this, read = std::move(read), key = slot.wanted, generation, &slot, handoff,
                 stop = stop_.get_token()]() mutable {
        PimRead<Item> result = read(stop);
        // Only the destructor requests a stop, so nobody is left waiting for this result.
        if (stop.stop_requested()) return;
        {
            std::lock_guard lock(handoff->mutex);
            handoff->read = std::move(result);
        }
        handoff->done.notify_all();
        // Posted to the reader: dropped with it when it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, &slot, key = std::move(key), generation,
             handoff = std::move(handoff)]() mutable {
                landed(slot, key, generation, std::move(handoff));
            },
            Qt::QueuedConnection);
    };
    surroundings_->run(pool_, std::move(work));
}

template <class Item>
void PimReader::apply(Slot<Item>& slot, const std::string& key, PimRead<Item> read) {
    slot.read = std::move(read);
    slot.key = key;
    // Freshness counts from when the result is taken on, not from when the read began.
    slot.at = now();
}

template <class Item>
void PimReader::landed(Slot<Item>& slot, const std::string& key, std::uint64_t generation,
                       std::shared_ptr<Handoff<Item>> handoff) {
    // By now a newer read may be in flight, and clearing inFlight or pending here would lose track
    // of it.
    if (handoff->taken) return;  // the typing path applied it already
    slot.inFlight = false;
    slot.pending.reset();
    // If "ad" is asked for while "a" is being read, the result for "a" is dropped and "ad" is
    // read, with no changed until that lands. Going back to "a" in time keeps the result.
    if (generation != slot.generation || key != slot.wanted) {
        // Asked for something else meanwhile: read that instead.
        start(slot);
        return;
    }
    std::optional<PimRead<Item>> read;
    {
        std::lock_guard lock(handoff->mutex);
        read = std::move(handoff->read);
    }
    if (!read) return;
    apply(slot, key, std::move(*read));
    Q_EMIT changed();
}

template <class Item>
bool PimReader::awaitFirst(Slot<Item>& slot, const std::string& key) {
    const std::shared_ptr<Handoff<Item>> handoff = slot.pending;
    if (!slot.inFlight || !handoff || slot.pendingKey != key || handoff->waited) return false;
    // Set before waiting, so a slow read blocks one call at most; later calls return at once and
    // changed brings the rows.
    handoff->waited = true;
    std::optional<PimRead<Item>> read;
    {
        std::unique_lock lock(handoff->mutex);
        // The condition also covers a result that arrived before the wait began, whose
        // notification would otherwise be missed.
        handoff->done.wait_for(lock, options_.firstReadWait.value_or(kFirstReadWait),
                               [&] { return handoff->read.has_value(); });
        if (!handoff->read) return false;
        read = std::move(handoff->read);
    }
    // Moving from an optional leaves it engaged, so this flag, not an empty read, tells landed
    // that the result is gone.
    handoff->taken = true;
    slot.inFlight = false;
    slot.pending.reset();
    apply(slot, key, std::move(*read));
    return true;
}

// The pointer leads into the slot and holds until the next apply or requestAccess replaces or
// clears the read. Null means nothing is known yet for this key, which is not the same as an empty
// read.
template <class Item>
const PimRead<Item>* PimReader::current(Slot<Item>& slot, const std::string& key) {
    slot.wanted = key;
    const bool matches = slot.read && slot.key == key;
    // The second test handles a clock set back: the age would be negative and the old read would
    // pass as fresh until the clock caught up.
    const bool fresh = matches && now() - slot.at < kFresh && now() >= slot.at;
    if (!fresh && !slot.inFlight) start(slot);
    if (matches) return &*slot.read;
    return awaitFirst(slot, key) ? &*slot.read : nullptr;
}

std::vector<LauncherRow> PimReader::rows(std::string_view trimmedQuery) {
    using Simple = EdsBridge::Kind::Simple;
    const EdsBridge::Kind kind = EdsBridge::queryKind(trimmedQuery);
    const icu::Locale loc = locale();
    return std::visit(
        Overloaded{
            [&](const EdsBridge::Kind::Contact& c) -> std::vector<LauncherRow> {
                const PimRead<PimContact>* read = current(contacts_, c.name);
                if (!read) return {};
                std::vector<EdsBridge::ContactSummary> found;
                for (const PimContact& contact : read->items)
                    found.push_back(EdsBridge::summary(contact));
                // The failure is passed on separately here instead of through readState, so
                // contactSearchRows gets both it and any contacts found.
                return EdsBridge::contactSearchRows(EdsBridge::permission(read->availability),
                                                    c.name, found, read->failed, loc);
            },
            [&](Simple s) -> std::vector<LauncherRow> {
                switch (s) {
                    case Simple::meetings: {
                        const PimRead<PimEvent>* read = current(events_, {});
                        if (!read) return {};
                        // Taken after current, which may have waited or returned an older read, so
                        // the summaries are made for the present moment.
                        const Clock::time_point at = now();
                        std::vector<EdsBridge::EventSummary> events;
                        for (const PimEvent& e : read->items)
                            events.push_back(EdsBridge::summary(e, at));
                        return EdsBridge::meetingRows(readState(*read), events, *zone(), loc);
                    }
                    case Simple::remindersToday:
                    case Simple::remindersAllow: {
                        const PimRead<PimTask>* read = current(tasks_, {});
                        // Unlike the other kinds, reminders show a row while the first read is
                        // still out: no list at all, as opposed to an empty one, stands for
                        // loading.
                        if (!read)
                            return EdsBridge::reminderRows(EdsBridge::Permission::granted,
                                                           std::nullopt);
                        const std::unique_ptr<icu::TimeZone> tz = zone();
                        std::vector<EdsBridge::ReminderSummary> reminders;
                        // Tasks without a summary are left out, so the list can be empty although
                        // the read had items.
                        for (const PimTask& t : read->items)
                            if (auto r = EdsBridge::summary(t, *tz, loc))
                                reminders.push_back(std::move(*r));
                        return EdsBridge::reminderRows(readState(*read), reminders);
                    }
                    case Simple::calendarAllow:
                        return {EdsBridge::calendarPermissionRow()};
                    case Simple::contactsAllow:
                        return {EdsBridge::contactsPermissionRow()};
                    case Simple::unrecognized:
                        break;
                }
                return {};
            },
        },
        kind.value);
}

std::string PimReader::requestAccess(std::string_view family) {
    // Linux has no access to grant: the service is read again instead, so a
    // service started since shows its items at the next query.
    auto forget = [](auto& slot) {
        slot.read.reset();
        slot.pending.reset();  // a running read is not waited for: it is read again
        // inFlight stays set, so no second read starts beside a running one. If that one carries
        // generation 3, the slot now has 4, and landed drops the result and starts generation 5.
        ++slot.generation;
    };
    if (family == "contacts allow") {
        forget(contacts_);
        return "Nothing to ask on Linux: Tarnix reads the address book service directly";
    }
    forget(events_);
    forget(tasks_);
    return "Nothing to ask on Linux: Tarnix reads the calendar service directly";
}

}  // namespace tarnix::launcher

#include "moc_pim_reader.cpp"
