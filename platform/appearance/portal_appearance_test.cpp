// The appearance against a stand-in portal on a private session bus, and
// against GSettings in memory where no portal answers: the first answer and
// every later change reach colorScheme() and changed().
#include "platform/appearance/portal_appearance.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTest>

#include "platform/appearance/stand_in_portal.h"

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace tarnix::platform {
namespace {

using testing::kAppearanceNamespace;
using testing::PortalService;

// Statics are built in the order written and destroyed in reverse, so the private bus is up and
// its address is in the environment before QCoreApplication exists, and it is stopped only after
// the application is gone. argc and argv are static too, because QCoreApplication keeps referring
// to them for its whole life.
QCoreApplication& app() {
    static testing::PrivateBus bus;
    static int argc = 1;
    static char arg0[] = "portal-appearance-test";
    static char* argv[] = {arg0, nullptr};
    // Settings changes stay in this process.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    static QCoreApplication application(argc, argv);
    return application;
}

class PortalAppearanceTest : public ::testing::Test {
  protected:
    // A skip here also keeps the test body from running, so a machine where the bus could not be
    // started reports skipped tests rather than failures.
    void SetUp() override {
        app();
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no dbus-daemon";
    }
};

TEST_F(PortalAppearanceTest, ThePortalsColourSchemeIsReadAndFollowed) {
    // The portal takes its name on the bus before the appearance is created, so the first Read
    // finds an owner.
    PortalService portal(2);
    ASSERT_TRUE(portal.registered());
    PortalAppearance appearance;
    int changes = 0;
    QObject::connect(&appearance, &Appearance::changed, [&] { ++changes; });
    // Waiting runs the event loop, which delivers the asynchronous reply. The scheme begins as
    // noPreference, so light shows that an answer of 2 came in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.colorScheme() == ColorScheme::light; }));

    struct Case {
        uint value;
        ColorScheme scheme;
    };
    // Each value differs from the one in force (2, then 1, 0, 2), so every step must announce a
    // change.
    for (const Case c : {Case{1, ColorScheme::dark}, Case{0, ColorScheme::noPreference},
                         Case{2, ColorScheme::light}}) {
        SCOPED_TRACE(c.value);
        // The count is taken before the change is sent, so the wait cannot be satisfied by an
        // earlier signal.
        const int before = changes;
        portal.setColorScheme(c.value);
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes > before; }));
        EXPECT_EQ(appearance.colorScheme(), c.scheme);
    }
}

TEST_F(PortalAppearanceTest, WithoutAPortalGSettingsIsFollowed) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
               : nullptr;
    // g_settings_new ends the process when the schema is not installed, so the schema is looked up
    // first.
    if (schema == nullptr) GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
    g_settings_schema_unref(schema);
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_enum(settings, "color-scheme", 2);  // prefer-light

    PortalAppearance appearance;
    int changes = 0;
    QObject::connect(&appearance, &Appearance::changed, [&] { ++changes; });
    // The event loop has not been run since the value was set, so it must already be there when
    // the constructor returns.
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);

    struct Case {
        int value;  // default 0, prefer-dark 1, prefer-light 2
        ColorScheme scheme;
    };
    for (const Case c : {Case{1, ColorScheme::dark}, Case{0, ColorScheme::noPreference}}) {
        SCOPED_TRACE(c.value);
        const int before = changes;
        g_settings_set_enum(settings, "color-scheme", c.value);
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes > before; }));
        EXPECT_EQ(appearance.colorScheme(), c.scheme);
    }
    g_object_unref(settings);
}

}  // namespace
}  // namespace tarnix::platform
