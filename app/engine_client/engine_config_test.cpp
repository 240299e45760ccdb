/*
 * Checks how Settings become the engine's configuration in two steps. engineConfig maps the
 * settings, the roots, two folders and a flag to a comparable EngineConfig value, and
 * withNativeConfig presents that value to a callback as the C struct tarnix_config. The tests
 * compare the value first, then read the struct's fields inside the callback.
 */
#include "engine_client/engine_config.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarnix::engine_client {
namespace {

using settings::Settings;

// Copies the C strings so that a pointer and count pair compares by text; comparing the arrays
// directly would compare addresses.
std::vector<std::string> strings(const char* const* p, std::size_t n) {
    return {p, p + n};
}

TEST(EngineConfigTest, MapsTheSettings) {
    Settings s;
    s.excludeNames = {"node_modules"};
    // A leading "~/" is replaced by the given home folder. "~other" has no slash after the tilde
    // and stays as written.
    s.excludePaths = {"~/.cache", "/srv/tmp", "~other"};
    // Extensions are trimmed, lose one leading dot and are lowercased: " .JPG " gives "jpg",
    // "..md" keeps its second dot, and "." leaves an empty entry that stays in the list.
    s.includeExtensions = {" .JPG ", "..md", ".", "txt"};
    s.excludeExtensions = {"LOG"};
    s.ignoreFilePath = "~/.tarnixignore";
    s.scopes = {{"work", "~/work"}, {"photos", "/srv/photos"}};
    s.indexHiddenFiles = true;
    s.indexContent = false;
    s.indexSemantic = true;
    s.keepOfflineVolumes = true;
    const EngineConfig c = engineConfig(s, {"/home/ann/Documents"}, "/home/ann/.local/share/Tarnix",
                                        "/home/ann", true);
    EXPECT_EQ(c.roots, (std::vector<std::string>{"/home/ann/Documents"}));
    EXPECT_EQ(c.excludePaths, (std::vector<std::string>{"/home/ann/.cache", "/srv/tmp", "~other"}));
    EXPECT_EQ(c.includeExts, (std::vector<std::string>{"jpg", ".md", "", "txt"}));
    EXPECT_EQ(c.excludeExts, (std::vector<std::string>{"log"}));
    EXPECT_EQ(c.ignoreFile, "/home/ann/.tarnixignore");
    EXPECT_EQ(c.scopePaths, (std::vector<std::string>{"~/work", "/srv/photos"}));  // as stored
    EXPECT_FALSE(c.indexSemantic);  // meaning needs contents
    EXPECT_TRUE(c.helperPresent);
    EXPECT_EQ(c.candidateCap, 8000u);

    // Shows that the callback ran; otherwise the expectations inside it could be skipped
    // unnoticed.
    bool called = false;
    ASSERT_TRUE(withNativeConfig(c, [&](const tarnix_config& r) {
        called = true;
        EXPECT_STREQ(r.app_support, "/home/ann/.local/share/Tarnix");
        EXPECT_EQ(strings(r.roots, r.roots_count), c.roots);
        EXPECT_EQ(strings(r.exclude_names, r.exclude_names_count), c.excludeNames);
        EXPECT_EQ(strings(r.exclude_paths, r.exclude_paths_count), c.excludePaths);
        EXPECT_EQ(strings(r.include_exts, r.include_exts_count), c.includeExts);
        EXPECT_EQ(strings(r.exclude_exts, r.exclude_exts_count), c.excludeExts);
        // Names and paths are parallel arrays under one scope_count, so index 0 pairs "work" with
        // "~/work".
        EXPECT_EQ(strings(r.scope_names, r.scope_count),
                  (std::vector<std::string>{"work", "photos"}));
        EXPECT_EQ(strings(r.scope_paths, r.scope_count), c.scopePaths);
        EXPECT_STREQ(r.ignore_file, "/home/ann/.tarnixignore");
        EXPECT_EQ(r.index_hidden_files, 1);
        EXPECT_EQ(r.keep_offline_volumes, 1);
        EXPECT_EQ(r.persistent, 1);
        EXPECT_EQ(r.index_tags, 1);
        EXPECT_EQ(r.helper_present, 1);
        EXPECT_EQ(r.content_max_bytes, 0u);
        EXPECT_EQ(r.reserved, 0);
    }));
    EXPECT_TRUE(called);
}

TEST(EngineConfigTest, MaxResultsAndSwitchesTable) {
    struct Case {
        std::int64_t maxResults;
        std::uint32_t expected;
    };
    // Values outside 32 bits saturate instead of wrapping: 5,000,000,000 becomes 4,294,967,295,
    // where a plain cast would give 705,032,704. Negative values become 0.
    for (const Case c :
         {Case{-5, 0}, Case{0, 0}, Case{50, 50}, Case{5'000'000'000, 4'294'967'295u}}) {
        Settings s;
        s.maxResults = c.maxResults;
        EXPECT_EQ(engineConfig(s, {"/r"}, "/a", "/h", false).maxResults, c.expected)
            << c.maxResults;
    }
    Settings s;
    s.indexContent = true;
    s.indexSemantic = true;
    const EngineConfig c = engineConfig(s, {"/r"}, "/a", "/h", false);
    EXPECT_TRUE(c.indexSemantic);
    // With no ignore file set the value is missing, and the C struct carries a null pointer, not
    // an empty string.
    EXPECT_FALSE(c.ignoreFile);
    withNativeConfig(c, [](const tarnix_config& r) { EXPECT_EQ(r.ignore_file, nullptr); });
}

TEST(EngineConfigTest, AStringWithANulByteIsNeverHandedOver) {
    Settings s;
    // The explicit length 3 keeps the bytes after the NUL; built from the literal alone, the
    // string would be just "a". A C string cannot carry such a name whole, so the hand-over is
    // refused.
    s.excludeNames = {std::string("a\0b", 3)};
    bool called = false;
    EXPECT_FALSE(withNativeConfig(engineConfig(s, {"/r"}, "/a", "/h", false),
                                  [&](const tarnix_config&) { called = true; }));
    EXPECT_FALSE(called);
}

TEST(EngineConfigTest, OnlyFieldsThatFeedTheEngineChangeTheConfig) {
    Settings a;
    Settings b = a;
    // These three settings do not reach EngineConfig, so both configurations stay equal until an
    // excluded name is added.
    b.hotkey.keyCode = 12;
    b.overlayPinned = true;
    b.assist.ollamaModel = "m";
    EXPECT_EQ(engineConfig(a, {"/r"}, "/s", "/h", false),
              engineConfig(b, {"/r"}, "/s", "/h", false));
    b.excludeNames.push_back("build");
    EXPECT_NE(engineConfig(a, {"/r"}, "/s", "/h", false),
              engineConfig(b, {"/r"}, "/s", "/h", false));
}

}  // namespace
}  // namespace tarnix::engine_client
