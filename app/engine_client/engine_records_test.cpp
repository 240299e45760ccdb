/*
 * Exercises the JSON decoders, the hand-over of engine strings through engineAnswer, and the
 * helpers for lineage lines, content queries and index states. Inputs are literals and the lineage
 * tests pass in a fixed time, so no result depends on an engine or the current clock.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "engine_client/engine_json.h"
#include "engine_client/records.h"
#include "engine_client/result_text.h"

namespace tarnix::engine_client {
namespace {

TEST(EngineJsonTest, DecodesRecordsAndIgnoresUnknownKeys) {
    // RepoInfo has no field for repo_id or events_per_min, so the decoder never looks them up.
    EXPECT_EQ(decodeRepoInfo(R"({"repo_id":3,"root":"/src/a","name":"a","last_activity_ms":17,
                                 "events_per_min":2.5,"active":true})"),
              (RepoInfo{"/src/a", "a", 17, true}));
    EXPECT_EQ(decodeVolumes(R"([{"volume_id":1,"name":"Stick","mounted":false,"root":"/media/s",
                                 "file_count":9,"last_seen_ms":5}])"),
              (std::vector<VolumeInfo>{{1, "Stick", false, "/media/s", 9, 5}}));
    // The create entry has neither "from" nor "to"; both are optional and come back empty. A time
    // of 0 is a valid value.
    EXPECT_EQ(
        decodeHistory(
            R"([{"ts_ms":1,"kind":"rename","from":"/a/old","to":"/a/new"},{"ts_ms":0,"kind":"create"}])"),
        (std::vector<HistoryEntry>{{1, "rename", "/a/old", "/a/new"}, {0, "create", {}, {}}}));
    EXPECT_EQ(decodeSnippets(R"([{"line":4,"col":2,"text":"total"}])"),
              (std::vector<ContentSnippet>{{4, 2, "total"}}));
    // An empty array is a successful answer: the optional holds a vector with no elements.
    EXPECT_EQ(decodeSnippets("[]"), std::vector<ContentSnippet>{});
}

TEST(EngineJsonTest, AnyFaultGivesNoValue) {
    // The faults arise at different stages: a string where a number belongs, a missing key, an
    // object in place of an array, JSON that breaks off, and empty text. In the first case a good
    // element precedes the bad one and is lost with it.
    const char* badSnippets[] = {
        R"([{"line":4,"col":2,"text":"ok"},{"line":"5","col":0,"text":"bad"}])",  // one bad element
        R"([{"line":4,"text":"no col"}])",
        R"({"line":4,"col":2,"text":"not an array"})",
        "[{",
        "",
    };
    for (const char* s : badSnippets) EXPECT_FALSE(decodeSnippets(s)) << s;
    // The unsigned field rejects -1, the boolean rejects 1, and 4294967296 is one more than a
    // 32-bit volume_id can hold.
    EXPECT_FALSE(decodeRepoInfo(R"({"root":"/r","name":"r","last_activity_ms":-1,"active":true})"));
    EXPECT_FALSE(decodeRepoInfo(R"({"root":"/r","name":"r","last_activity_ms":1,"active":1})"));
    EXPECT_FALSE(decodeVolumes(
        R"([{"volume_id":4294967296,"name":"n","mounted":true,"root":"/","file_count":0,
                                    "last_seen_ms":0}])"));
}

TEST(EngineJsonTest, EngineAnswerFreesTheStringEvenWhenDecodingFails) {
    // tarnix_string_free is free(): ASan reports a leak if a string is kept.
    auto answer = [](tarnix_err err, const char* text) {
        // The text is copied with strdup because engineAnswer frees what it receives; a literal
        // must not be freed.
        return engineAnswer<RepoInfo>(
            [&](char** out) {
                *out = text ? strdup(text) : nullptr;
                return err;
            },
            decodeRepoInfo);
    };
    EXPECT_TRUE(
        answer(TARNIX_OK, R"({"root":"/r","name":"r","last_activity_ms":1,"active":false})"));
    EXPECT_FALSE(answer(TARNIX_OK, "not json"));
    // Even well-formed JSON is not decoded when the result is an error, yet its string must still
    // be freed.
    EXPECT_FALSE(answer(TARNIX_ERR_NOT_FOUND,
                        R"({"root":"/r","name":"r","last_activity_ms":1,"active":false})"));
    EXPECT_FALSE(answer(TARNIX_OK, nullptr));
}

TEST(LineageFormatterTest, RelativeAges) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Most limits are tested from both sides. Ages are cut down to whole units: 3599 s is 59 min,
    // not 1 h, and 604799 s is 6 d. A negative age reads "just now".
    const Case cases[] = {{-5, "just now"}, {59, "just now"}, {60, "1 min"},  {3599, "59 min"},
                          {3600, "1 h"},    {86399, "23 h"},  {86400, "1 d"}, {604799, "6 d"},
                          {604800, "1 wk"}, {1814400, "3 wk"}};
    for (const Case& c : cases)
        EXPECT_EQ(LineageFormatter::relativeAge(c.seconds), c.text) << c.seconds;
}

TEST(LineageFormatterTest, LineFromTheNewestRename) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000));
    // Entries carry milliseconds: (1,000,000 - 10,800) * 1000 = 989,200,000.
    const std::uint64_t threeHoursAgo = (1'000'000 - 3 * 3600) * 1000ull;
    const std::vector<HistoryEntry> renamed = {
        {threeHoursAgo, "create", {}, "/a/x"},
        {threeHoursAgo, "rename", "/a/Notes-old.txt", "/a/Notes.txt"}};
    EXPECT_EQ(LineageFormatter::line(renamed, now), "was Notes-old.txt · renamed 3 h ago");
    // This rename lies 1,000,000 s after `now`, as can happen when clocks differ, and the negative
    // age reads "just now".
    const std::vector<HistoryEntry> future = {{2'000'000'000ull, "rename", "/a/b", "/a/c"}};
    EXPECT_EQ(LineageFormatter::line(future, now), "was b · renamed just now");
    // Entries run newest first, so the first rename decides: 59 s is "just now". Dropping it with
    // subspan exposes the older one at 60 s, "1 min ago".
    const std::vector<HistoryEntry> aMinuteAgo = {
        {(1'000'000 - 59) * 1000ull, "rename", "/a/b", "/a/c"},
        {(1'000'000 - 60) * 1000ull, "rename", "/a/d", "/a/b"}};
    EXPECT_EQ(LineageFormatter::line(aMinuteAgo, now), "was b · renamed just now");
    EXPECT_EQ(LineageFormatter::line(std::span(aMinuteAgo).subspan(1), now),
              "was d · renamed 1 min ago");
    const std::vector<HistoryEntry> noRename = {{1, "create", {}, "/a"}, {2, "delete", "/a", {}}};
    EXPECT_EQ(LineageFormatter::line(noRename, now), std::nullopt);
    // The newest rename has no old name, and the search does not fall back to the older one, which
    // has.
    const std::vector<HistoryEntry> newestWithoutFrom = {{1, "rename", {}, "/a"},
                                                         {0, "rename", "/b", "/a"}};
    EXPECT_EQ(LineageFormatter::line(newestWithoutFrom, now), std::nullopt);
}

TEST(ContentQueryTest, TermOfTheFirstContentFilter) {
    struct Case {
        std::vector<QueryTerm> terms;
        std::optional<std::string> term;
    };
    // A leading "!", the filter's prefix and surrounding quotes are removed. The value may itself
    // contain a colon, an empty value counts as none, and the first of two content filters wins.
    const Case cases[] = {
        {{{"content:invoice", "content"}}, "invoice"},
        {{{"!content:\"tax return\"", "content"}}, "tax return"},
        {{{"content:a:b", "content"}}, "a:b"},
        {{{"content:", "content"}}, std::nullopt},
        {{{"report", std::nullopt}, {"ext:pdf", "ext"}}, std::nullopt},
        {{{"content:one", "content"}, {"content:two", "content"}}, "one"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentQuery::term(c.terms), c.term) << c.terms.front().text;
}

TEST(TarnixIndexStateTest, EngineNumbersAndRawValues) {
    EXPECT_EQ(indexStateFromEngine(2), TarnixIndexState::ready);
    EXPECT_EQ(indexStateFromEngine(5), TarnixIndexState::error);
    EXPECT_EQ(indexStateFromEngine(7), TarnixIndexState::cold);
    for (auto s : {TarnixIndexState::cold, TarnixIndexState::walking, TarnixIndexState::error}) {
        EXPECT_EQ(indexStateFromRaw(rawValue(s)), s);
    }
    // Stored names are matched with case, so "Ready" is not "ready".
    EXPECT_EQ(indexStateFromRaw("Ready"), std::nullopt);
    EXPECT_EQ(TarnixStatus::starting().message, "Starting…");
}

}  // namespace
}  // namespace tarnix::engine_client
