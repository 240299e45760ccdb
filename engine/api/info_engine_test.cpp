// Content snippets, repository information and the context folder, through
// the engine's C interface.
#include "usage/info.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/test_engine.h"
#include "tarnix.h"

namespace info = tarnix::info;
namespace repo = tarnix::repo;
namespace usagetest = tarnix::usagetest;

namespace {

namespace fs = std::filesystem;
using usagetest::EngineFixture;
using usagetest::Kind;
using Answer = std::pair<tarnix_err, std::string>;  // code and JSON ("(null)" for none)

// The temporary stream closes at the end of the statement, so the whole file is on disk before the
// engine is asked about it. Binary mode keeps CR, control and lone high bytes as given; an
// existing file is replaced.
void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds one expected entry as exact text, so the field order counts. `text` goes in without
// escaping: a case with a tab or control byte must pass the JSON escapes itself.
std::string snippet(std::uint32_t line, std::uint32_t col, const std::string& text) {
    return "{\"line\":" + std::to_string(line) + ",\"col\":" + std::to_string(col) +
           ",\"text\":\"" + text + "\"}";
}

class SnippetTest : public EngineFixture {
  protected:
    // tarnix_engine_content_snippets of `rel` (written with `body` unless it
    // is null, and indexed as a file) for `query`.
    Answer ask(const std::string& rel, const char* body, const std::string& query) {
        // With a null body the disk stays as the test left it: a FIFO, a link or nothing at all.
        if (body) write(abs(rel), body);
        // Indexed once per path; a second ask for the same path reuses the id kept in `ids`.
        if (!ids.count(rel)) add(rel);
        return askId(ids.at(rel), query);
    }
    Answer askId(std::uint32_t id, const std::string& query) {
        // Starts as a non-null junk pointer, so an answer of "(null)" proves that the failing call
        // itself cleared it.
        char* json = reinterpret_cast<char*>(1);
        const tarnix_err err = tarnix_engine_content_snippets(handle(), id, nullptr, 0,
                                                              query.data(), query.size(), &json);
        std::string text = json ? json : "(null)";
        // The text was copied above, so the engine's string can go. On failing answers this passes
        // null.
        tarnix_string_free(json);
        return {err, text};
    }
};

// Lines and columns count from 1, and a line gives one entry however often it matches. Columns
// refer to the line as stored: in the Latin-1 case "menu" is at 6, though the replacement
// character before it takes three bytes in the answer. Line ends and trailing blanks are left out
// of the text.
TEST_F(SnippetTest, LinesWithTheTermsGiveTheirFirstMatch) {
    start();
    struct Case {
        const char* what;
        const char* body;
        const char* query;
        std::string want;
    } cases[] = {
        {"the term twice on line 2", "one\nfind it, find it\nthree", "find",
         "[" + snippet(2, 1, "find it, find it") + "]"},
        {"two terms: the earlier one", "x beta alpha", "alpha beta",
         "[" + snippet(1, 3, "x beta alpha") + "]"},
        {"ASCII letters in any case", "A Report\r\n\r\nreport  \t", "REPORT",
         "[" + snippet(1, 3, "A Report") + "," + snippet(3, 1, "report") + "]"},
        {"content atoms before words", "word here\ncontent there", "word content:THERE",
         "[" + snippet(2, 9, "content there") + "]"},
        {"a negated content atom is no term", "word here\nthere", "word !content:there",
         "[" + snippet(1, 1, "word here") + "]"},
        {"folded text maps back to the line", "xx Straße \xC3\x84rger", "strasse ärger",
         "[" + snippet(1, 4, "xx Straße Ärger") + "]"},
        {"a lone Latin-1 byte", "caf\xE9 menu", "menu",
         "[" + snippet(1, 6, "caf\xEF\xBF\xBD menu") + "]"},
        {"control characters escaped", "a\tb\x01 key", "key",
         "[" + snippet(1, 6, "a\\tb\\u0001 key") + "]"},
        {"no line matches", "nothing", "absent", "[]"},
        {"no term at all", "anything", "", "[]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new file name per case gives each body its own record, so no case can see an earlier
        // one's text.
        EXPECT_EQ(ask("f" + std::to_string(n++) + ".txt", c.body, c.query),
                  Answer(TARNIX_OK, c.want));
    }
}

// The match is at offset 900 of 1,000, too near the end for a window centred on it, so the window
// is the last 240 bytes: 1,000 - 240 = 760. The ten blanks at the end are then cut, leaving 230.
// The column still counts from the start of the line: 901, not 141.
TEST_F(SnippetTest, LongLinesGiveA240ByteWindow) {
    start();
    std::string line(1000, 'a');
    line.replace(900, 6, "needle");
    line.replace(990, 10, std::string(10, ' '));
    auto [err, json] = ask("long.txt", line.c_str(), "needle");
    ASSERT_EQ(err, TARNIX_OK);
    EXPECT_EQ(json, "[" + snippet(1, 901, line.substr(760, 230)) +
                        "]");  // bytes 760-1,000 less the spaces
}

TEST_F(SnippetTest, PastTheBodyCapTheLastPlaceSaysSo) {
    // The fakes and options are set before start(), which brings the engine up with them.
    fakes.contentStore = true;  // with a content store its cap applies
    options.index_content = true;
    options.content_max_bytes = 64;
    start();
    std::string body;
    for (int i = 0; i < 30; ++i) body += "hit\n";  // 120 bytes: 16 lines within the cap
    auto [err, json] = ask("big.txt", body.c_str(), "hit");
    ASSERT_EQ(err, TARNIX_OK);
    std::string want = "[";
    for (int i = 1; i <= 16; ++i) want += snippet(i, 1, "hit") + ",";
    want += snippet(0, 1, "body truncated") + "]";
    EXPECT_EQ(json, want);

    // A body cut at the cap without a match gives an empty list, not a lone notice.
    EXPECT_EQ(ask("big-miss.txt", std::string(200, 'x').c_str(), "hit"), Answer(TARNIX_OK, "[]"));

    // The cap leaves room for the notice: 19 snippets and the notice.
    body.clear();
    for (int i = 0; i < 40; ++i) body += "h\n";  // 32 lines within the cap
    std::tie(err, json) = ask("many.txt", body.c_str(), "h");
    ASSERT_EQ(err, TARNIX_OK);
    EXPECT_NE(json.find(snippet(19, 1, "h") + "," + snippet(0, 1, "body truncated") + "]"),
              std::string::npos);
    EXPECT_EQ(json.find(snippet(20, 1, "h")), std::string::npos);
}

TEST_F(SnippetTest, OnlyRegularFilesAreRead) {
    start();
    fs::create_directory(abs("dir"));
    const std::uint32_t dir = add("dir", Kind::directory);
    write(abs("target.txt"), "key");
    // The target holds the term, so following the link would give a snippet instead of the
    // expected error.
    fs::create_symlink(abs("target.txt"), abs("link.txt"));
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(abs("pipe.txt").c_str(), 0600), 0);
    const std::uint32_t gone = add("gone.txt");
    kill(gone);
    struct Case {
        const char* what;
        Answer got;
        Answer want;
    } cases[] = {
        {"a PDF by name, unread", ask("report.PDF", "key", "key"), {TARNIX_OK, "[]"}},
        {"not a PDF",
         ask("report.pdf.txt", "key", "key"),
         {TARNIX_OK, "[" + snippet(1, 1, "key") + "]"}},
        // Indexed as files, but no longer regular files: refused without waiting.
        {"a FIFO", ask("pipe.txt", nullptr, "key"), {TARNIX_ERR_NOT_FOUND, "(null)"}},
        {"a link", ask("link.txt", nullptr, "key"), {TARNIX_ERR_NOT_FOUND, "(null)"}},
        {"missing on disk", ask("absent.txt", nullptr, "key"), {TARNIX_ERR_NOT_FOUND, "(null)"}},
        {"a directory record", askId(dir, "key"), {TARNIX_ERR_NOT_FOUND, "(null)"}},
        {"a dead record", askId(gone, "key"), {TARNIX_ERR_NOT_FOUND, "(null)"}},
        {"an unknown id", askId(9999, "key"), {TARNIX_ERR_NOT_FOUND, "(null)"}},
    };
    // The answers were already fetched while the table was built, in its order; this loop only
    // compares them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.want);
    }
}

// ---- repositories and the context folder ---------------------------------------------

class RepoTest : public EngineFixture {
  protected:
    // A folder that is a repository, with its records marked.
    std::uint32_t repository(const std::string& rel) {
        fs::create_directories(abs(rel));
        const std::uint32_t id = add(rel, Kind::directory);
        std::lock_guard lk(e->searchLock());
        // Registering the root and marking its record happen under one hold of the search lock, so
        // no other holder sees one without the other. The returned number is the repository's; the
        // folder's record id stays in `ids`.
        const std::uint32_t repoId = *e->repos().registerRoot(id);
        (*e->index().getMut(id))->repo_id = repoId;
        return repoId;
    }
    // Looks for the exact text of the flag, without blanks; a null answer counts as not active.
    bool active(std::uint32_t repoId) {
        char* json = nullptr;
        EXPECT_EQ(tarnix_engine_repo_info(handle(), repoId, &json), TARNIX_OK);
        const std::string text = json ? json : "";
        tarnix_string_free(json);
        return text.find("\"active\":true") != std::string::npos;
    }
};

TEST_F(RepoTest, SettingTheContextPicksItsRepositoryAtOnce) {
    start();
    const std::uint32_t busy = repository("busy"), quiet = repository("quiet");
    {
        std::lock_guard lk(e->searchLock());
        // Takes the folder's record id, not the repository id that repository() returned.
        e->repos().touchId(e->index(), ids.at("busy"), repo::nowMs());
    }
    EXPECT_TRUE(active(busy));  // the answer is cached for a second now
    // The trailing slashes must not keep the path from matching the folder. The answer cached just
    // above must not outlive this call either, or `busy` would still show as active.
    ASSERT_EQ(tarnix_engine_set_context(handle(), (abs("quiet") + "///").c_str()), TARNIX_OK);
    EXPECT_TRUE(active(quiet));
    EXPECT_FALSE(active(busy));
    // A null path clears the context, and the repository touched last is active again.
    ASSERT_EQ(tarnix_engine_set_context(handle(), nullptr), TARNIX_OK);
    EXPECT_TRUE(active(busy));

    char* json = reinterpret_cast<char*>(1);
    // Two repositories are registered and 3 is the id of neither; the junk pointer shows that the
    // error path sets null.
    EXPECT_EQ(tarnix_engine_repo_info(handle(), 3, &json), TARNIX_ERR_NOT_FOUND);
    EXPECT_EQ(json, nullptr);
}

// The three sizes differ so that a file left out shows in the sum: 100 + 20 + 3 = 123. `vectors`
// starts at 9 to prove that the call writes the zero.
TEST_F(EngineFixture, SemanticStatsAddTheStoreFiles) {
    start();
    fs::create_directories(support + "/index");
    write(support + "/index/semantic.sqlite", std::string(100, 'x'));
    write(support + "/index/semantic.sqlite-wal", std::string(20, 'x'));
    write(support + "/index/semantic.sqlite-shm", std::string(3, 'x'));
    std::uint32_t vectors = 9;
    std::uint64_t bytes = 0;
    ASSERT_EQ(tarnix_semantic_stats(handle(), &vectors, &bytes), TARNIX_OK);
    EXPECT_EQ(vectors, 0u);  // no vector store
    EXPECT_EQ(bytes, 123u);
}

}  // namespace
