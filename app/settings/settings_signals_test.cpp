/*
 * Checks that SettingsSignals emits once for each successful save while it exists.
 */
#include "settings/settings_signals.h"

#include <gtest/gtest.h>

#include "settings/settings_store_test_util.h"

namespace tarnix::settings {
namespace {

using SettingsSignalsTest = testing::StoreFixture;

TEST_F(SettingsSignalsTest, EverySaveIsEmittedUntilTheObjectGoes) {
    auto store = open();
    std::vector<std::int64_t> emitted;
    {
        SettingsSignals forwarder(center);
        QObject::connect(&forwarder, &SettingsSignals::settingsDidChange,
                         [&](const Settings& s) { emitted.push_back(s.maxResults); });
        store->update([](Settings& s) { s.maxResults = 5; });
        ASSERT_TRUE(store->save());
        // Nothing changed since the last save, yet it posts again, hence the second 5.
        ASSERT_TRUE(store->save());
    }
    // The forwarder is gone by now, so this save must add no third entry.
    ASSERT_TRUE(store->save());
    EXPECT_EQ(emitted, (std::vector<std::int64_t>{5, 5}));
}

}  // namespace
}  // namespace tarnix::settings
