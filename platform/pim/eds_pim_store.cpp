/*
 * Reads calendar events, open tasks and contacts from Evolution Data Server through libecal and
 * libebook, and starts the desktop's calendar application. A read holds the store's mutex
 * throughout, ties the caller's stop token to a GCancellable and runs a callback over the enabled
 * sources of one kind. The callback takes the source's kept client, queries it and appends plain
 * copies to the result, so no GLib object leaves the store. A failed query drops its client, and
 * the next read connects afresh. The launcher functions at the end share no state with the store.
 */
#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>

#include <gio/gio.h>
#include <libebook/libebook.h>
#include <libecal/libecal.h>

#include "platform/pim/pim_store.h"

namespace tarnix::platform {

namespace {

using Clock = PimStore::Clock;

// Owning handles for the GLib objects used here.
struct Unref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// unique_ptr calls its deleter only for a non-null pointer, so g_error_free is not handed null.
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

// Building a std::string from null is undefined, and the GLib getters return null for a missing
// value; here that becomes an empty string. The text is copied, so the source may be freed
// afterwards.
std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// A cancellable that follows the caller's stop request.
class Cancel {
  public:
    // With a stop already requested, the callback runs inside this constructor, so the cancellable
    // is cancelled before the first call uses it.
    explicit Cancel(std::stop_token stop)
        : cancellable_(g_cancellable_new()),
          callback_(std::move(stop), [c = cancellable_.get()] { g_cancellable_cancel(c); }) {}
    GCancellable* get() const { return cancellable_.get(); }
    bool cancelled() const { return g_cancellable_is_cancelled(cancellable_.get()); }

  private:
    // Declared before the callback that uses it: built first and destroyed last. The callback's
    // destructor waits for a run in progress on another thread, so the cancellable outlives it.
    Ref<GCancellable> cancellable_;
    std::stop_callback<std::function<void()>> callback_;
};

// The time a calendar value stands for: a day or a floating time in the
// local zone, any other in its own zone.
std::optional<Clock::time_point> instant(ICalTime* t) {
    if (!t || i_cal_time_is_null_time(t) || !i_cal_time_is_valid_time(t)) return std::nullopt;
    ICalTimezone* zone = i_cal_time_get_timezone(t);
    // A day or floating time names no zone, so its fields go through mktime, which reads them as
    // local time. A time without a zone that is marked UTC skips this branch.
    if (i_cal_time_is_date(t) || (!zone && !i_cal_time_is_utc(t))) {
        std::tm tm{};
        // std::tm counts years from 1900 and months from 0: 5 March 2024 becomes tm_year 124,
        // tm_mon 2, tm_mday 5. The hour fields stay 0 for a day, which gives local midnight.
        tm.tm_year = i_cal_time_get_year(t) - 1900;
        tm.tm_mon = i_cal_time_get_month(t) - 1;
        tm.tm_mday = i_cal_time_get_day(t);
        if (!i_cal_time_is_date(t)) {
            tm.tm_hour = i_cal_time_get_hour(t);
            tm.tm_min = i_cal_time_get_minute(t);
            tm.tm_sec = i_cal_time_get_second(t);
        }
        // A negative value lets mktime work out whether summer time applies on that date; 0 would
        // shift summer times by the daylight saving offset.
        tm.tm_isdst = -1;
        const std::time_t local = std::mktime(&tm);
        if (local == static_cast<std::time_t>(-1)) return std::nullopt;
        return Clock::from_time_t(local);
    }
    // Without a zone, a value that gets this far is marked UTC, hence the fallback.
    ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
    return Clock::from_time_t(
        static_cast<std::time_t>(i_cal_time_as_timet_with_zone(t, zone ? zone : utc)));
}

// Writes the form that make-time takes in the task query: one day after the epoch gives
// "19700102T000000Z". Fractions of a second are lost.
std::string isoUtc(Clock::time_point t) {
    const std::time_t s = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// The owner's address of a calendar ("mailto:" left off), empty when it has
// none; none when the backend did not answer.
std::optional<std::string> ownerAddress(ECalClient* client, GCancellable* cancel) {
    gchar* value = nullptr;
    if (!e_client_get_backend_property_sync(
            E_CLIENT(client), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &value, cancel, nullptr))
        return std::nullopt;
    std::string out = text(value);
    g_free(value);
    return out;
}

// The prefix is matched without regard to case, as "MAILTO:" occurs too. A null value gives an
// empty string.
std::string withoutMailto(const char* value) {
    std::string v = text(value);
    if (g_ascii_strncasecmp(v.c_str(), "mailto:", 7) == 0) v.erase(0, 7);
    return v;
}

// Compares the owner with each attendee until one matches and has declined; a match with another
// status does not end the search.
bool ownerDeclined(ICalComponent* component, const std::string& owner) {
    // Without an address there is nobody to look for, and an attendee with an empty value would
    // otherwise match.
    if (owner.empty()) return false;
    for (ICalProperty* p = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY);
         p; p = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY)) {
        // Each property comes with a reference of its own, released at the end of the round, also
        // on `continue`. The component keeps the position for the next call.
        Ref<ICalProperty> property(p);
        if (g_ascii_strcasecmp(withoutMailto(i_cal_property_get_attendee(p)).c_str(),
                               owner.c_str()) != 0)
            continue;
        Ref<ICalParameter> status(i_cal_property_get_first_parameter(p, I_CAL_PARTSTAT_PARAMETER));
        if (status && i_cal_parameter_get_partstat(status.get()) == I_CAL_PARTSTAT_DECLINED)
            return true;
    }
    return false;
}

// What addInstance needs for one source. It lives on the stack of events(), which is enough
// because the query is synchronous.
struct InstanceSink {
    std::vector<PimEvent>* out;
    std::string calendarName;
    std::string owner;
};

// Called by the instance query once per occurrence, so the occurrences of a repeating event share
// a uid and differ in start and end. The times come from the arguments, as the component's own may
// be those of the series.
gboolean addInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data,
                     GCancellable*, GError**) {
    auto* sink = static_cast<InstanceSink*>(data);
    PimEvent e;
    e.uid = text(i_cal_component_get_uid(component));
    e.title = text(i_cal_component_get_summary(component));
    e.location = text(i_cal_component_get_location(component));
    e.start = instant(start);
    e.end = instant(end);
    e.allDay = start && i_cal_time_is_date(start);
    e.calendarName = sink->calendarName;
    e.declined = ownerDeclined(component, sink->owner);
    sink->out->push_back(std::move(e));
    // TRUE asks for the next occurrence; FALSE would end the query for this calendar.
    return TRUE;
}

std::optional<PimDue> dueOf(ICalComponent* component) {
    Ref<ICalTime> due(i_cal_component_get_due(component));
    if (!due || i_cal_time_is_null_time(due.get()) || !i_cal_time_is_valid_time(due.get()))
        return std::nullopt;
    PimDue d;
    // A day is copied as written, without passing through a time zone that could move it to a
    // neighbouring day. `hour` stays empty, which tells it from a task due at midnight.
    if (i_cal_time_is_date(due.get())) {
        d.year = i_cal_time_get_year(due.get());
        d.month = i_cal_time_get_month(due.get());
        d.day = i_cal_time_get_day(due.get());
        return d;
    }
    // A timed due date goes through an absolute time to local fields, so its day can change: 23:30
    // UTC on 5 March is 00:30 on 6 March in a zone one hour ahead. Seconds are dropped.
    const std::optional<Clock::time_point> at = instant(due.get());
    if (!at) return std::nullopt;
    const std::time_t s = Clock::to_time_t(*at);
    std::tm tm{};
    localtime_r(&s, &tm);
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    return d;
}

// Either sign is enough: the status, or a COMPLETED property, which a task may carry without the
// status.
bool isCompleted(ICalComponent* component) {
    if (i_cal_component_get_status(component) == I_CAL_STATUS_COMPLETED) return true;
    Ref<ICalProperty> completed(
        i_cal_component_get_first_property(component, I_CAL_COMPLETED_PROPERTY));
    return completed != nullptr;
}

class EdsPimStore final : public PimStore {
  public:
    PimRead<PimEvent> events(Clock::time_point from, Clock::time_point to,
                             std::stop_token stop) override {
        // Held for the whole read, since the registry and the clients are shared. A second caller
        // waits here, and its stop request takes effect only once it has the lock.
        std::lock_guard lock(mutex_);
        Cancel cancel(std::move(stop));
        PimRead<PimEvent> read;
        forEachSource(E_SOURCE_EXTENSION_CALENDAR, cancel, read, [&](ESource* source) {
            // `this->` is needed because the local variable hides the method of the same name.
            EClient* client = this->client(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, cancel);
            if (!client) return false;
            // The instance query keeps its failure to itself: a kept client
            // whose service stopped answers it with no events. The owner's
            // address is a cached value, so the client must first answer a
            // call to the service.
            if (!e_client_retrieve_properties_sync(client, cancel.get(), nullptr)) {
                // This releases the client, so the `client` pointer must not be used after it.
                drop(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
                return false;
            }
            // Fetched once per calendar and before the query, as each occurrence is checked
            // against it. An empty address is a valid answer and leaves `declined` false.
            const std::optional<std::string> owner =
                ownerAddress(E_CAL_CLIENT(client), cancel.get());
            if (!owner) {
                drop(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
                return false;
            }
            InstanceSink sink{&read.items, text(e_source_get_display_name(source)), *owner};
            e_cal_client_generate_instances_sync(E_CAL_CLIENT(client), Clock::to_time_t(from),
                                                 Clock::to_time_t(to), cancel.get(), addInstance,
                                                 &sink);
            return true;
        });
        return read;
    }

    PimRead<PimTask> tasksDue(Clock::time_point from, Clock::time_point to,
                              std::stop_token stop) override {
        std::lock_guard lock(mutex_);
        Cancel cancel(std::move(stop));
        PimRead<PimTask> read;
        // The service does the filtering. isoUtc yields only digits, "T" and "Z", so the times
        // need no escaping inside the quotes.
        const std::string sexp = "(and (not (is-completed?)) (due-in-time-range? (make-time \"" +
                                 isoUtc(from) + "\") (make-time \"" + isoUtc(to) + "\")))";
        forEachSource(E_SOURCE_EXTENSION_TASK_LIST, cancel, read, [&](ESource* source) {
            EClient* client = this->client(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, cancel);
            if (!client) return false;
            GSList* objects = nullptr;
            if (!e_cal_client_get_object_list_sync(E_CAL_CLIENT(client), sexp.c_str(), &objects,
                                                   cancel.get(), nullptr)) {
                drop(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS);
                return false;
            }
            const std::string list = text(e_source_get_display_name(source));
            for (GSList* i = objects; i; i = i->next) {
                auto* component = static_cast<ICalComponent*>(i->data);
                PimTask t;
                t.uid = text(i_cal_component_get_uid(component));
                t.title = text(i_cal_component_get_summary(component));
                t.listName = list;
                t.completed = isCompleted(component);
                t.due = dueOf(component);
                read.items.push_back(std::move(t));
            }
            // Frees the list's cells and the reference held on each component; the tasks hold
            // copies by now.
            g_slist_free_full(objects, g_object_unref);
            return true;
        });
        return read;
    }

    PimRead<PimContact> contacts(std::string_view name, std::stop_token stop) override {
        std::lock_guard lock(mutex_);
        Cancel cancel(std::move(stop));
        PimRead<PimContact> read;
        const std::string needle(name);
        EBookQuery* tests[] = {
            e_book_query_field_test(E_CONTACT_FULL_NAME, E_BOOK_QUERY_CONTAINS, needle.c_str()),
            e_book_query_field_test(E_CONTACT_GIVEN_NAME, E_BOOK_QUERY_CONTAINS, needle.c_str()),
            e_book_query_field_test(E_CONTACT_FAMILY_NAME, E_BOOK_QUERY_CONTAINS, needle.c_str()),
            e_book_query_field_test(E_CONTACT_NICKNAME, E_BOOK_QUERY_CONTAINS, needle.c_str()),
        };
        // TRUE hands the four tests over to the combined query, so releasing that one releases
        // them all. A contact matches when any one of the four names contains the text.
        EBookQuery* query = e_book_query_or(G_N_ELEMENTS(tests), tests, TRUE);
        // The string is independent of the query, which can go at once; it is freed only after the
        // last source has used it.
        gchar* sexp = e_book_query_to_string(query);
        e_book_query_unref(query);
        forEachSource(E_SOURCE_EXTENSION_ADDRESS_BOOK, cancel, read, [&](ESource* source) {
            // No calendar type means an address book client.
            EClient* client = this->client(source, std::nullopt, cancel);
            if (!client) return false;
            GSList* found = nullptr;
            if (!e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), sexp, &found, cancel.get(),
                                                 nullptr)) {
                drop(source, std::nullopt);
                return false;
            }
            for (GSList* i = found; i; i = i->next)
                read.items.push_back(contactOf(E_CONTACT(i->data)));
            g_slist_free_full(found, g_object_unref);
            return true;
        });
        g_free(sexp);
        return read;
    }

  private:
    // How long a first connection waits for its backend to be ready (a
    // remote one may never be: the service then answers from its copy).
    static constexpr guint32 kConnectSeconds = 1;

    // The constant getters lend strings that belong to the contact, so text() copies them before
    // the caller releases it.
    static PimContact contactOf(EContact* contact) {
        PimContact c;
        c.uid = text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_UID)));
        c.fullName =
            text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_FULL_NAME)));
        c.givenName =
            text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_GIVEN_NAME)));
        c.familyName =
            text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_FAMILY_NAME)));
        c.organization =
            text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_ORG)));
        c.email = text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_EMAIL_1)));
        // Unlike the fields above, the attribute list and the value read from it are owned here
        // and freed. A contact without a number gives a null list, which the final call accepts.
        GList* phones = e_contact_get_attributes(contact, E_CONTACT_TEL);
        if (phones) {
            gchar* value = e_vcard_attribute_get_value(static_cast<EVCardAttribute*>(phones->data));
            c.phone = text(value);
            g_free(value);
        }
        g_list_free_full(phones, reinterpret_cast<GDestroyNotify>(e_vcard_attribute_free));
        return c;
    }

    // Runs `read` on every enabled source of the kind and sets the read's
    // availability; a source that fails marks the read failed and the others
    // are still read.
    template <class Item, class Read>
    void forEachSource(const char* extension, const Cancel& cancel, PimRead<Item>& out, Read read) {
        ESourceRegistry* registry = this->registry(cancel.get());
        if (!registry) {
            out.availability = PimAvailability::notRunning;
            return;
        }
        GList* sources = e_source_registry_list_enabled(registry, extension);
        // An empty GList is a null pointer, so this tells a service without sources from one with
        // some.
        out.availability = sources ? PimAvailability::available : PimAvailability::noSources;
        // The stop request is looked at between sources; what was read so far is kept, and sources
        // not yet reached do not set `failed`.
        for (GList* i = sources; i && !cancel.cancelled(); i = i->next)
            if (!read(E_SOURCE(i->data))) out.failed = true;
        g_list_free_full(sources, g_object_unref);
    }

    // The type is part of the key because one source can offer both events and tasks, each with
    // its own client. An address book's key is its uid followed by "/book".
    static std::string clientKey(ESource* source, std::optional<ECalClientSourceType> calendar) {
        return text(e_source_get_uid(source)) + "/" +
               (calendar ? std::to_string(static_cast<int>(*calendar)) : "book");
    }

    // A client whose query failed is connected again next time (its
    // backend may have stopped).
    void drop(ESource* source, std::optional<ECalClientSourceType> calendar) {
        clients_.erase(clientKey(source, calendar));
    }

    // The source's client, connected once and kept: a connection waits for
    // the backend, a kept one answers at once.
    EClient* client(ESource* source, std::optional<ECalClientSourceType> calendar,
                    const Cancel& cancel) {
        const std::string key = clientKey(source, calendar);
        // The pointer is lent: the map owns the client, and it stays valid until drop() erases the
        // entry.
        if (auto it = clients_.find(key); it != clients_.end()) return it->second.get();
        EClient* made =
            calendar ? e_cal_client_connect_sync(source, *calendar, kConnectSeconds, cancel.get(),
                                                 nullptr)
                     : e_book_client_connect_sync(source, kConnectSeconds, cancel.get(), nullptr);
        // A failed connection is not stored, so the next read tries again.
        if (!made) return nullptr;
        return clients_.emplace(key, Ref<EClient>(made)).first->second.get();
    }

    // The registry, made once it answers; a failed start is tried again at
    // the next read, as the service may have come up since.
    ESourceRegistry* registry(GCancellable* cancel) {
        if (!registry_) registry_.reset(e_source_registry_new_sync(cancel, nullptr));
        return registry_.get();
    }

    // Guards the two members below; the private methods expect it to be held.
    std::mutex mutex_;
    // Declared before the clients, so it is destroyed after them.
    Ref<ESourceRegistry> registry_;
    std::map<std::string, Ref<EClient>> clients_;
};

}  // namespace

// Makes no connection: the registry and clients are created by the first read that needs them.
std::unique_ptr<PimStore> makeEdsPimStore() {
    return std::make_unique<EdsPimStore>();
}

std::optional<std::string> chooseCalendarApplication(const std::optional<std::string>& defaultId,
                                                     const std::vector<std::string>& declaring) {
    if (declaring.empty()) return std::nullopt;
    // With "b" and "c" declaring the type, a default of "c" is kept, while a default of "a", or
    // none, gives "b".
    if (defaultId && std::find(declaring.begin(), declaring.end(), *defaultId) != declaring.end())
        return defaultId;
    return declaring.front();
}

std::optional<std::string> openCalendarApplication() {
    constexpr const char* kType = "text/calendar";
    // The recommended handlers are those that name the type itself, not
    // through a parent type.
    std::vector<Ref<GAppInfo>> handlers;
    // Runs parallel to `handlers`: the same index is the same application.
    std::vector<std::string> ids;
    GList* list = g_app_info_get_recommended_for_type(kType);
    for (GList* i = list; i; i = i->next) {
        auto* info = G_APP_INFO(i->data);
        handlers.emplace_back(info);  // takes the list's reference
        ids.push_back(text(g_app_info_get_id(info)));
    }
    // Frees only the cells, as the handlers now own the references.
    g_list_free(list);
    Ref<GAppInfo> fallback(g_app_info_get_default_for_type(kType, FALSE));
    std::optional<std::string> defaultId;
    if (fallback) defaultId = text(g_app_info_get_id(fallback.get()));
    const std::optional<std::string> chosen = chooseCalendarApplication(defaultId, ids);
    if (!chosen) return "No calendar application is installed";
    // The search cannot miss, because the chosen id is taken from `ids` in either case.
    GAppInfo* app =
        handlers[static_cast<std::size_t>(std::find(ids.begin(), ids.end(), *chosen) - ids.begin())]
            .get();
    GError* raw = nullptr;
    if (g_app_info_launch(app, nullptr, nullptr, &raw)) return std::nullopt;
    // Takes ownership so the error is freed on return; without one the message ends after "could
    // not be started".
    std::unique_ptr<GError, ErrorFree> error(raw);
    return text(g_app_info_get_display_name(app)) + " could not be started" +
           (error ? ": " + text(error->message) : std::string());
}

}  // namespace tarnix::platform
