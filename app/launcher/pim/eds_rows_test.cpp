// The calendar rows over the real Evolution Data Server: the test starts it
// in a private session bus with a home folder of its own, makes a calendar,
// a task list and an address book, adds an event, a task and a contact
// through the service's own libraries, and finds them as rows. Then it stops
// the service: the clients kept from the good reads must not answer "nothing".
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <libebook/libebook.h>
#include <libecal/libecal.h>

#include "core/test_support.h"
#include "launcher/pim/pim_reader.h"

namespace tarnix::launcher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

constexpr const char* kHomeVariable = "TARNIX_EDS_TEST_HOME";

void writeSource(const fs::path& folder, const char* name, const char* display,
                 const char* extension) {
    std::ofstream(folder / name) << "[Data Source]\nDisplayName=" << display
                                 << "\nEnabled=true\nParent=local-stub\n\n[" << extension
                                 << "]\nBackendName=local\n";
}

std::string icalUtc(Clock::time_point t) {
    ICalTime* time = i_cal_time_new_from_timet_with_zone(Clock::to_time_t(t), FALSE,
                                                         i_cal_timezone_get_utc_timezone());
    gchar* text = i_cal_time_as_ical_string(time);
    std::string out = text;
    g_free(text);
    g_object_unref(time);
    return out;
}

template <class T>
struct GFree {
    void operator()(T* p) const { g_object_unref(p); }
};

// Connects to the source of that uid, failing the test when it cannot.
EClient* connectCalendar(ESourceRegistry* registry, const char* uid, ECalClientSourceType type) {
    ESource* source = e_source_registry_ref_source(registry, uid);
    if (!source) return nullptr;
    GError* error = nullptr;
    EClient* client = e_cal_client_connect_sync(source, type, 1, nullptr, &error);
    g_object_unref(source);
    if (!client) ADD_FAILURE() << (error ? error->message : "no client");
    if (error) g_error_free(error);
    return client;
}

bool addObject(EClient* client, const std::string& ical) {
    ICalComponent* component = i_cal_component_new_from_string(ical.c_str());
    GError* error = nullptr;
    const bool ok = e_cal_client_create_object_sync(
        E_CAL_CLIENT(client), component, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &error);
    if (!ok) ADD_FAILURE() << (error ? error->message : "not created");
    if (error) g_error_free(error);
    g_object_unref(component);
    return ok;
}

// The rows of a phrase once the reader's read has landed: at once when the
// typing path's wait took it, else when `changed` says it came.
std::vector<LauncherRow> settledRows(PimReader& reader, std::string_view phrase) {
    bool landed = false;
    QMetaObject::Connection c =
        QObject::connect(&reader, &PimReader::changed, [&] { landed = true; });
    std::vector<LauncherRow> rows = reader.rows(phrase);
    const bool loading = rows.empty() || rows[0].id == "eventkit.reminders.loading";
    while (loading && !landed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(c);
    return loading ? reader.rows(phrase) : rows;
}

// Stops every process of the service on this (private) bus, by the pid the
// bus gives for each of its names, and waits until the bus has seen them go.
void stopService() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << (error ? error->message : "");
    auto call = [&](const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", method, args, nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    };
    std::vector<std::string> names;
    GVariant* listed = call("ListNames", nullptr);
    ASSERT_NE(listed, nullptr);
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(listed, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name))
        if (std::string_view(name).starts_with("org.gnome.evolution.dataserver."))
            names.emplace_back(name);
    g_variant_iter_free(iter);
    g_variant_unref(listed);
    ASSERT_FALSE(names.empty());
    for (const std::string& n : names) {
        if (GVariant* pid = call("GetConnectionUnixProcessID", g_variant_new("(s)", n.c_str()))) {
            guint32 value = 0;
            g_variant_get(pid, "(u)", &value);
            g_variant_unref(pid);
            ::kill(static_cast<pid_t>(value), SIGKILL);
        }
    }
    // A name is released when its owner's connection closes.
    for (const std::string& n : names) {
        for (;;) {
            GVariant* has = call("NameHasOwner", g_variant_new("(s)", n.c_str()));
            gboolean owned = FALSE;
            if (has) g_variant_get(has, "(b)", &owned);
            if (has) g_variant_unref(has);
            if (!owned) break;
            g_main_context_iteration(nullptr, FALSE);
        }
    }
    g_object_unref(bus);
}

// Runs in the private session that EdsRows.FindsAnEventATaskAndAContact starts.
TEST(EdsRows, DISABLED_InsidePrivateSession) {
    const char* home = std::getenv(kHomeVariable);
    ASSERT_NE(home, nullptr);
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
        std::printf("EDS-UNAVAILABLE: %s\n", error ? error->message : "no source registry");
        GTEST_SKIP() << "Evolution Data Server did not start";
    }
    std::unique_ptr<ESourceRegistry, GFree<ESourceRegistry>> owned(registry);

    const Clock::time_point now = Clock::now();
    EClient* calendar =
        connectCalendar(registry, "tarnix-test-calendar", E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
    ASSERT_NE(calendar, nullptr) << "the calendar made by the test is listed";
    ASSERT_TRUE(addObject(calendar, "BEGIN:VEVENT\r\nUID:tarnix-design-review\r\nDTSTART:" +
                                        icalUtc(now + 20min) + "\r\nDTEND:" + icalUtc(now + 50min) +
                                        "\r\nSUMMARY:Design review\r\nLOCATION:Room 4\r\n"
                                        "END:VEVENT\r\n"));
    ASSERT_TRUE(addObject(calendar, "BEGIN:VEVENT\r\nUID:tarnix-later\r\nDTSTART:" +
                                        icalUtc(now + 5h) + "\r\nDTEND:" + icalUtc(now + 6h) +
                                        "\r\nSUMMARY:Much later\r\nEND:VEVENT\r\n"));
    g_object_unref(calendar);

    EClient* tasks = connectCalendar(registry, "tarnix-test-tasks", E_CAL_CLIENT_SOURCE_TYPE_TASKS);
    ASSERT_NE(tasks, nullptr);
    const std::time_t t = Clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char today[16];
    std::strftime(today, sizeof today, "%Y%m%d", &local);
    ASSERT_TRUE(addObject(tasks, std::string("BEGIN:VTODO\r\nUID:tarnix-task\r\nDUE;VALUE=DATE:") +
                                     today + "\r\nSUMMARY:Water the plants\r\nEND:VTODO\r\n"));
    ASSERT_TRUE(
        addObject(tasks, std::string("BEGIN:VTODO\r\nUID:tarnix-done\r\nDUE;VALUE=DATE:") + today +
                             "\r\nSTATUS:COMPLETED\r\nSUMMARY:Done already\r\nEND:VTODO\r\n"));
    g_object_unref(tasks);

    {
        ESource* source = e_source_registry_ref_source(registry, "tarnix-test-contacts");
        ASSERT_NE(source, nullptr);
        EClient* book = e_book_client_connect_sync(source, 1, nullptr, &error);
        g_object_unref(source);
        ASSERT_NE(book, nullptr) << (error ? error->message : "");
        EContact* contact = e_contact_new_from_vcard(
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:tarnix-ada\r\nFN:Ada "
            "Lovelace\r\nN:Lovelace;Ada;;;\r\n"
            "ORG:Analytical Engines\r\nEMAIL;TYPE=WORK:ada@example.org\r\nTEL:+44 20 7946 0000\r\n"
            "END:VCARD\r\n");
        ASSERT_TRUE(e_book_client_add_contact_sync(
            E_BOOK_CLIENT(book), contact, E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr, &error))
            << (error ? error->message : "");
        g_object_unref(contact);
        g_object_unref(book);
    }

    int argc = 1;
    char name[] = "pim_eds_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const std::shared_ptr<platform::PimStore> store = platform::makeEdsPimStore();
    PimReader reader(store);

    const std::vector<LauncherRow> events = settledRows(reader, "what's next");
    ASSERT_EQ(events.size(), 1u) << (events.empty() ? "" : events[0].id);
    EXPECT_EQ(events[0].title, "Design review");
    EXPECT_TRUE(events[0].id.starts_with("eventkit.event.tarnix-design-review@"));
    EXPECT_TRUE(events[0].subtitle.ends_with(" · Tarnix Test Calendar · Room 4"))
        << events[0].subtitle;

    const std::vector<LauncherRow> contacts = settledRows(reader, "contact ada");
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].id, "eventkit.contact.tarnix-ada");
    EXPECT_EQ(contacts[0].title, "Ada Lovelace");
    EXPECT_EQ(contacts[0].subtitle, "Analytical Engines · ada@example.org · +44 20 7946 0000");
    EXPECT_EQ(contacts[0].action, LauncherAction(LauncherAction::Copy{"ada@example.org"}));
    EXPECT_EQ(settledRows(reader, "contact nobody")[0].id, "eventkit.contacts.empty");

    const std::vector<LauncherRow> reminders = settledRows(reader, "reminders today");
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].id, "eventkit.reminder.tarnix-task");
    EXPECT_TRUE(reminders[0].subtitle.starts_with("Tarnix Test Tasks · ")) << reminders[0].subtitle;

    // The service stops after those good reads: each kind says it cannot be
    // read rather than that there is nothing (a fresh reader, so no read of
    // the first one is reused).
    stopService();
    PimReader after(store);
    const struct {
        const char* phrase;
        const char* row;
    } unavailable[] = {
        {"what's next", "eventkit.calendar.restricted"},
        {"reminders today", "eventkit.reminders.restricted"},
        {"contact ada", "eventkit.contacts.error"},
    };
    for (const auto& c : unavailable) {
        const std::vector<LauncherRow> rows = settledRows(after, c.phrase);
        ASSERT_FALSE(rows.empty()) << c.phrase;
        EXPECT_EQ(rows[0].id, c.row) << c.phrase;
    }
    // The failed clients were let go: the next read connects again, and the
    // bus starts the service again for it.
    PimReader again(store);
    const std::vector<LauncherRow> back = settledRows(again, "what's next");
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back[0].title, "Design review");
}

// Starts a private session bus with a fresh home and runs the test above in it.
TEST(EdsRows, FindsAnEventATaskAndAContact) {
    if (QStandardPaths::findExecutable("dbus-run-session").isEmpty())
        GTEST_SKIP() << "dbus-run-session is not installed";
    enginetest::TempDir tmp;
    const fs::path home = tmp.path();
    const fs::path sources = home / "config/evolution/sources";
    fs::create_directories(sources);
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    writeSource(sources, "tarnix-test-calendar.source", "Tarnix Test Calendar", "Calendar");
    writeSource(sources, "tarnix-test-tasks.source", "Tarnix Test Tasks", "Task List");
    writeSource(sources, "tarnix-test-contacts.source", "Tarnix Test Contacts", "Address Book");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kHomeVariable, QString::fromStdString(home.string()));
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "cache").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "runtime").string()));
    env.insert("GSETTINGS_BACKEND", "memory");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so that the bus and the services it started
    // go with it when it hangs.
    child.setChildProcessModifier([] { ::setsid(); });
    child.start("dbus-run-session",
                {"--", QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                 "--gtest_also_run_disabled_tests",
                 "--gtest_filter=EdsRows.DISABLED_InsidePrivateSession"});
    if (!child.waitForFinished(120'000)) {
        ::kill(-static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished();
        FAIL() << "no answer in two minutes";
    }
    const std::string output = child.readAll().toStdString();
    if (const auto at = output.find("EDS-UNAVAILABLE: "); at != std::string::npos) {
        const std::string reason = output.substr(at, output.find('\n', at) - at);
        std::printf("%s\n", reason.c_str());
        GTEST_SKIP() << reason;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace tarnix::launcher
