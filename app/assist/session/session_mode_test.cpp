// The mode store, the mode operations, the status chip and the fit estimate.
#include "assist/session/session_test_fixture.h"

#include <QLocale>
#include <QTemporaryDir>

#include "settings/settings_store.h"

namespace tarnix::assist {
namespace {

class ModeTest : public SessionTest {};

// The session is built before the counters are read, so whatever its creation adds is already in
// them and only setMode(local) is measured. Choosing the mode already in force must write nothing
// to the store, make no backend and leave the transcript version alone.
TEST_F(ModeTest, SettingTheSameModeChangesNothing) {
    session();
    const int made = script->backendsMade;
    const int version = session().transcriptVersion();
    session().setMode(AssistMode::local);
    EXPECT_EQ(modeStore->writes, 0);
    EXPECT_EQ(script->backendsMade, made);
    EXPECT_EQ(session().transcriptVersion(), version);
}

TEST_F(ModeTest, RefreshWithTheSameStoredModeKeepsTheTranscript) {
    session();
    const int version = session().transcriptVersion();
    session().refreshMode();
    EXPECT_EQ(session().transcriptVersion(), version);
}

TEST_F(ModeTest, StatusChip) {
    // The expected chips group thousands with a comma, as in 8,192, so the locale is fixed here
    // instead of taken from the machine. The default stays in force for the rest of the process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    using D = AssistBackendDescriptor;
    struct Row {
        const char* name;
        D descriptor;
        AssistWindowReport window;
        QString chip;
    };
    // The second window field is whether the window was reported: {4096, false} adds the "not
    // reported" part. An empty model name drops its part of the chip along with the separator, and
    // a window of 0 reads as unavailable.
    const Row rows[] = {
        {"server on loopback",
         D{AssistMode::local, QStringLiteral("Ollama"), QStringLiteral("llama3.2"),
           QStringLiteral("127.0.0.1:11434"), false},
         {8192, true},
         QStringLiteral("Local AI \u00B7 Ollama \u00B7 llama3.2 \u00B7 8,192-token window \u00B7 "
                        "stays on this computer")},
        {"configured window",
         D{AssistMode::local, QStringLiteral("Ollama"), QString(),
           QStringLiteral("localhost:11434"), false},
         {4096, false},
         QStringLiteral("Local AI \u00B7 Ollama \u00B7 4,096-token window \u00B7 the window was "
                        "not reported \u00B7 stays on this computer")},
        // A refused address sends nothing anywhere: no destination note.
        {"refused address",
         D{AssistMode::local, QStringLiteral("Ollama"), QStringLiteral("m"),
           QStringLiteral("http://example.com:11434"), false},
         {0, true},
         QStringLiteral("Local AI \u00B7 Ollama \u00B7 m \u00B7 context window unavailable")},
    };
    // All rows run through the same session, so each refresh must replace the chip of the row
    // before. The chip is read only after settle(), once the pending work is done.
    for (const Row& row : rows) {
        script->descriptor = row.descriptor;
        script->window = row.window;
        session().refreshMode();
        settle();
        EXPECT_EQ(session().statusChip(), row.chip) << row.name;
    }
}

TEST_F(ModeTest, OnlyTheNewestChipIsShown) {
    session();
    script->window = {1000, true};
    session().refreshMode();
    // There is no settle() between the two refreshes, so the first is still open when the second
    // starts. The chip must end at 2000, not at 1000.
    script->window = {2000, true};
    session().refreshMode();
    settle();
    // Both spellings pass because this test does not set the locale itself.
    EXPECT_TRUE(session().statusChip().contains(QStringLiteral("2,000")) ||
                session().statusChip().contains(QStringLiteral("2000")));
}

TEST_F(ModeTest, FitEstimateWaitsForAPauseInTyping) {
    session().addText(QStringLiteral("Alpha.\n\nBeta."), AssistSourceKind::pasted());
    using std::chrono::milliseconds;
    clock->advance(milliseconds(300));
    ASSERT_TRUE(runUntil([&] { return session().fitEstimate().has_value(); }));
    // The count is taken once the first estimate exists, so only calls caused by typing are
    // measured below.
    const int budgets = script->budgetCalls;
    // Five drafts 100 ms apart take 500 ms in all, yet no budget call may follow: each draft
    // restarts the wait. The extra 150 ms below makes 250 ms since the last draft and brings
    // exactly one call, so the pause must be longer than 100 ms and at most 250 ms.
    for (const char* draft : {"a", "al", "alp", "alph", "alpha"}) {
        session().setDraftQuestion(QString::fromLatin1(draft));
        clock->advance(milliseconds(100));
    }
    settle();
    EXPECT_EQ(script->budgetCalls, budgets);
    clock->advance(milliseconds(150));
    settle();
    EXPECT_EQ(script->budgetCalls, budgets + 1);
    EXPECT_TRUE(session().fitEstimate()->startsWith(QStringLiteral("Estimate")));
}

TEST_F(ModeTest, PreviewNumbersItsOwnPassages) {
    session().addText(QStringLiteral("Alpha."), AssistSourceKind::pasted());
    script->budget = {2700, 100};
    clock->advance(std::chrono::milliseconds(300));
    // The preview must have cut its passages before the question is asked. Otherwise P1 would not
    // show that the two numberings are separate.
    ASSERT_TRUE(runUntil([&] { return session().fitEstimate().has_value(); }));
    // The preview cut P1000001; the question still gets P1.
    script->events = answer({QStringLiteral("A.")});
    session().ask(QStringLiteral("Alpha"));
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(session().turns()[0].sentPassages.size(), 1u);
    EXPECT_EQ(session().turns()[0].sentPassages[0].id, QStringLiteral("P1"));
}

TEST_F(ModeTest, NoSourcesNoEstimate) {
    session().setDraftQuestion(QStringLiteral("Anything"));
    // The same 300 ms brings an estimate in the tests above once a source exists; a draft alone
    // must bring none.
    clock->advance(std::chrono::milliseconds(300));
    settle();
    EXPECT_FALSE(session().fitEstimate());
}

class SettingsModeStoreTest : public ::testing::Test {
  protected:
    // This fixture does not derive from SessionTest, so it sets up the Qt test application itself.
    SettingsModeStoreTest() { qt_test::qtTestApp(); }
    QTemporaryDir dir;
};

TEST_F(SettingsModeStoreTest, CloudReadsAsNoneAndIsOverwritten) {
    const std::string file = dir.filePath(QStringLiteral("settings.json")).toStdString();
    settings::SettingsStore store(file);
    int saves = 0;
    QObject::connect(&store, &settings::SettingsStore::settingsDidChange, [&] { ++saves; });
    store.update([](settings::Settings& s) { s.assist.mode = AssistMode::cloud; });
    SettingsAssistModeStore modes(store);
    EXPECT_FALSE(modes.mode());
    // mode() already reads as none here, so comparing with it would skip the write and leave cloud
    // in the store. The comparison has to use the stored value; the repeated call then finds none
    // stored and saves nothing.
    modes.setMode(std::nullopt);  // differs from the stored cloud
    EXPECT_EQ(saves, 1);
    modes.setMode(std::nullopt);
    EXPECT_EQ(saves, 1);
    modes.setMode(AssistMode::local);
    EXPECT_EQ(saves, 2);
    // A second store reads the same file, so this passes only if the mode reached the disk and not
    // just the first store's memory.
    EXPECT_EQ(settings::SettingsStore(file).settings().assist.mode, AssistMode::local);
}

}  // namespace
}  // namespace tarnix::assist
