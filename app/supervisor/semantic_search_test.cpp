// "sem:" end to end: the real indexing helper embeds each file with the
// installed model and writes the vector store, and the main program's engine,
// asked through the engine client with the program's embedder, finds a file
// by a word that is not in it but near in meaning.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "engine_client/engine_client.h"
#include "engine_client/stored_roots.h"
#include "semantic/semantic_embedder.h"
#include "semantic/semantic_test_support.h"
#include "settings/settings_store.h"
#include "supervisor/content_helper.h"
#include "testing/qt_test_app.h"

namespace tarnix::shell {
namespace {

using enginetest::slurp;
using enginetest::TempDir;

// The program's paths read TARNIX_APP_SUPPORT once, before anything asks
// for them; the embedder's models live there.
using semantictest::sharedAppSupport;
[[maybe_unused]] const bool kSharedFolderSet = !sharedAppSupport().empty();

TEST(SemanticSearch, TheHelperEmbedsAndTheEngineFindsAWordNearInMeaning) {
    ::signal(SIGPIPE, SIG_IGN);
    qt_test::qtTestApp();
    const std::string& support = sharedAppSupport();
    semantictest::installModel(support, semantictest::modelBytes(semantictest::tinyVocabulary()));
    SemanticEmbedder::shared().reloadAfterInstall();
    TempDir tmp;
    const std::string tree = tmp / "tree";
    std::filesystem::create_directories(tree);
    const std::map<std::string, std::string> files = {
        {"receipt.txt", "payment received with thanks"}, {"fruit.txt", "banana"}};
    for (const auto& [name, body] : files) std::ofstream(tree + "/" + name) << body << "\n";

    settings::UserPaths paths;
    paths.home = tmp / "home";
    paths.configHome = tmp / "home/.config";
    paths.appSupportDir = support;
    std::filesystem::create_directories(paths.configHome);
    settings::SettingsStore store(tmp / "settings.json", paths, [](std::string_view) {});
    store.update([&](settings::Settings& s) {
        s.roots = {{"tree", tree, true, false, std::nullopt}};
        s.indexContent = true;
        s.indexSemantic = true;
    });

    ContentHelper::Options h;
    h.appSupport = support;
    h.home = paths.home;
    engine_client::FixedRoots treeRoot({tree});
    h.roots = &treeRoot;
    h.helperPath = []() -> std::optional<std::string> { return TARNIX_HELPER_PATH; };
    std::vector<std::string> logged;
    h.log = [&](std::string_view line) { logged.emplace_back(line); };
    ContentHelper helper(std::move(h));

    engine_client::StoredRoots roots;
    engine_client::EngineClient::Options o;
    o.store = &store;
    o.roots = &roots;
    o.helper = &helper;
    o.appSupport = support;
    o.home = paths.home;
    o.pollInterval = std::chrono::milliseconds(20);
    o.registerEmbedder = [] { SemanticEmbedder::shared().registerWithEngine(); };
    engine_client::EngineClient client(std::move(o));
    ASSERT_NE(client.engine(), nullptr);
    helper.apply(store.settings());

    const auto found = [&] {
        std::vector<std::string> names;
        for (const auto& hit : client.hits("sem:invoice")) names.push_back(hit.basename);
        return names;
    };
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return found() == std::vector<std::string>{"receipt.txt"}; }, 30000))
        << ::testing::PrintToString(found()) << " " << ::testing::PrintToString(logged);
    EXPECT_EQ(slurp(support + "/models/semantic-model-id"), "4\n");

    bool done = false;
    helper.beginShutdown([&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
}

}  // namespace
}  // namespace tarnix::shell
