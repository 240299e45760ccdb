/*
 * Tests run the vector store against real SQLite files in temporary folders and compare three
 * views of the same data: the store's own answers, a separate raw SQL connection to its file, and
 * the captured log. The cases go from resolving the model id, through opening and the identity
 * stamped on the file, to writes, batches and a reader that follows a writer. The raw connection
 * sees only what was committed, so it tells rows on disk apart from what the store keeps in
 * memory. A fake embedder must exist before the store is opened, because opening resolves the
 * model id from the registered embedder first.
 */
#include "semantic/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "semantic/test_support.h"
#include "semantic/vec_format.h"

namespace enginetest = tarnix::enginetest;

namespace {

namespace sem = tarnix::semantic;
using enginetest::LogCapture;
using enginetest::TempDir;
using semantictest::Chunks;
using semantictest::FakeEmbedder;
using semantictest::RawDb;
using semantictest::storeFile;
using tarnix::Error;

// Replaces any earlier id, as opening the stream truncates the file. The temporary stream closes
// at the end of the statement, so the text is on disk before the next call reads it; binary mode
// keeps bytes such as "\r\n" as given.
void writeModelId(const TempDir& dir, const std::string& text) {
    std::filesystem::create_directories(dir / "models");
    std::ofstream(dir / "models/semantic-model-id", std::ios::binary) << text;
}

// Opens a persistent store. A failure is recorded with its error name but does not stop the test,
// and the caller gets null, so a caller that dereferences the result without its own check relies
// on the open succeeding.
std::unique_ptr<sem::Store> openStore(const std::string& dir, std::uint64_t dim) {
    auto s = sem::Store::open(dir, true, dim);
    EXPECT_TRUE(s) << (s ? "" : tarnix::errorName(s.error()));
    return s ? std::move(s).value() : nullptr;
}

TEST(ModelId, ReadFromTheModelsFolder) {
    struct Case {
        const char* text;  // nullptr: no file
        std::uint16_t want;
    };
    // Accepted and refused forms sit side by side: " 12 \t\r\n" is trimmed before its length is
    // judged, "1_2" reads as 12 while "_12" and "12_" lack a digit on one side, 256 is just past
    // the range, and "1234" is one character too long. A refused text gives 0, the same answer as
    // no file.
    const Case cases[] = {
        {nullptr, 0}, {"4\n", 4}, {" 12 \t\r\n", 12}, {"+12", 12}, {"1_2", 12},
        {"255", 255}, {"0", 0},   {"256", 0},         {"-1", 0},   {"abc", 0},
        {"1234", 0},  {"_12", 0}, {"12_", 0},         {"", 0},     {"1 2", 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.text != nullptr) writeModelId(dir, c.text);
        EXPECT_EQ(sem::resolveModelId(dir.path()), c.want) << (c.text ? c.text : "(missing)");
    }
    EXPECT_EQ(sem::resolveModelId(""), 0);
}

TEST(ModelId, RegisteredModelWins) {
    TempDir dir;
    writeModelId(dir, "4\n");
    // Constructing the fake is enough to register it; its id 9 then wins over the 4 in the file.
    FakeEmbedder fake(3, 9);
    EXPECT_EQ(sem::resolveModelId(dir.path()), 9);
}

TEST(StoreOpen, DimensionBounds) {
    EXPECT_EQ(sem::Store::open("", false, 0).error(), Error::BadDim);
    EXPECT_EQ(sem::Store::open("", false, 4097).error(), Error::BadDim);
    // 4096 is the largest dimension accepted, one below the refused 4097.
    auto big = sem::Store::open("", false, 4096);
    ASSERT_TRUE(big);
    EXPECT_TRUE((*big)->inMemory());
    EXPECT_EQ(sem::active_dim.load(), 4096u);
    // Destroys the store while the result object that held it lives on, so the zero expected next
    // comes from the store's destructor.
    big->reset();
    EXPECT_EQ(sem::active_dim.load(), 0u);
}

TEST(StoreOpen, FreshFileCarriesItsIdentity) {
    TempDir dir;
    writeModelId(dir, "4\n");
    LogCapture log;
    // Trailing slashes name the same folder.
    auto s = openStore(dir.path() + "//", 50);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->inMemory());
    EXPECT_EQ(s->modelId(), 4);
    s.reset();
    RawDb raw(storeFile(dir));
    // The identity is packed into one integer: schema in the low byte, model times 256, dimension
    // times 65536. Here 2 + 1024 + 3276800 = 3277826.
    EXPECT_EQ(raw.number("PRAGMA user_version"), 2 + 4 * 256 + 50 * 65536);
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    for (const auto& [level, line] : log.lines())
        EXPECT_EQ(line.find("rebuilding"), std::string::npos) << line;
    struct stat st {};
    ASSERT_EQ(::stat(storeFile(dir).c_str(), &st), 0);
    // The mask drops the file type bits that stat returns in the same field, leaving the
    // permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StoreOpen, ModelOrDimensionChangeEmptiesTheStore) {
    struct Case {
        const char* what;
        const char* model2;
        std::uint64_t dim2;
        const char* message;
    };
    // Each case changes one part of the identity, so either the model or the dimension alone must
    // be enough to empty the file.
    const Case cases[] = {
        {"model", "3\n", 4,
         "semantic: rebuilding vectors (schema 2 model 2 dim 4 -> schema 2 model 3 dim 4)"},
        {"dimension", "2\n", 8,
         "semantic: rebuilding vectors (schema 2 model 2 dim 4 -> schema 2 model 2 dim 8)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeModelId(dir, "2\n");
        {
            // The inner scopes close one store before the next opens the same file, so the count
            // below is read back from disk.
            auto s = openStore(dir.path(), 4);
            semantictest::write(*s, 1, Chunks{{{1, 0, 0, 0}}, {"a"}});
            ASSERT_EQ(s->vectorCount(), 1u);
        }
        {  // Same identity: kept.
            auto s = openStore(dir.path(), 4);
            EXPECT_EQ(s->vectorCount(), 1u) << c.what;
        }
        writeModelId(dir, c.model2);
        LogCapture log;
        auto s = openStore(dir.path(), c.dim2);
        EXPECT_TRUE(log.has(c.message)) << c.what;
        EXPECT_EQ(s->vectorCount(), 0u) << c.what;
        EXPECT_FALSE(s->contains(1)) << c.what;
    }
}

TEST(StoreOpen, UnusableFolderFallsBackToMemory) {
    TempDir dir;
    // A plain file named "index" takes the place of the folder, which makes creating the folder
    // fail with NotDir whatever the user's permissions are.
    std::ofstream(dir / "index") << "a file where the folder should be";
    LogCapture log;
    auto s = openStore(dir.path(), 4);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->inMemory());
    EXPECT_TRUE(log.has("semantic: cannot open " + dir.path() +
                        "/index/semantic.sqlite (NotDir); using memory"));
    semantictest::write(*s, 5, Chunks{{{1, 0, 0, 0}}, {""}});
    EXPECT_TRUE(s->contains(5));
}

TEST(StoreReadOnly, OpensOnlyTheExactIdentity) {
    TempDir dir;
    EXPECT_EQ(sem::Store::openReadOnly(dir.path(), 4).error(), Error::FileNotFound);
    EXPECT_FALSE(std::filesystem::exists(storeFile(dir))) << "a reader creates nothing";

    writeModelId(dir, "2\n");
    // Creates the file and closes it at once, leaving an empty store stamped with schema 2, model
    // 2 and dimension 4 for the loop to alter.
    openStore(dir.path(), 4).reset();
    struct Case {
        const char* what;
        std::int64_t userVersion;
        bool opens;
    };
    // The exact stamp is 2 + 512 + 262144 = 262658. Each other case moves one part by one, for
    // example 262657 for the schema, and a reader must refuse it where a writable open would empty
    // the file.
    const Case cases[] = {
        {"exact", 2 + 2 * 256 + 4 * 65536, true},
        {"schema", 1 + 2 * 256 + 4 * 65536, false},
        {"model", 2 + 3 * 256 + 4 * 65536, false},
        {"dimension", 2 + 2 * 256 + 5 * 65536, false},
    };
    for (const Case& c : cases) {
        RawDb(storeFile(dir)).exec("PRAGMA user_version=" + std::to_string(c.userVersion));
        auto r = sem::Store::openReadOnly(dir.path(), 4);
        if (c.opens) {
            ASSERT_TRUE(r) << c.what;
            EXPECT_TRUE((*r)->readOnly());
        } else {
            EXPECT_EQ(r.error(), Error::DimMismatch) << c.what;
        }
    }
}

TEST(StoreWrite, RoundTripOfVectorsAndSnippets) {
    TempDir dir;
    auto s = openStore(dir.path(), 3);
    // The three vectors cover a unit vector with fractions, an axis and the permitted zero vector.
    // The hash has its top bit set, so it does not fit SQLite's signed integers as a positive
    // number.
    const Chunks first{{{0.6f, 0.8f, 0}, {0, 0, 1}, {0, 0, 0}}, {"alpha beta", "", "gamma"}};
    semantictest::write(*s, 0xF000000000000001u, first, 42);
    EXPECT_EQ(s->vectorCount(), 3u);
    EXPECT_TRUE(s->contains(0xF000000000000001u));
    EXPECT_FALSE(s->contains(2));

    RawDb raw(storeFile(dir));
    EXPECT_EQ(raw.column("SELECT snippet FROM vec ORDER BY chunk_id"),
              (std::vector<std::string>{"alpha beta", "", "gamma"}));
    // The hash is stored as the signed value with the same 64 bits, here -1152921504606846975, so
    // SQL that looks for a file needs the cast.
    EXPECT_EQ(raw.column("SELECT DISTINCT path_hash || ' ' || file_id FROM vec"),
              std::vector<std::string>{
                  std::to_string(static_cast<std::int64_t>(0xF000000000000001u)) + " 42"});
    const auto blobs = raw.column("SELECT v FROM vec ORDER BY chunk_id");
    ASSERT_EQ(blobs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Three floats of four bytes each make 12 bytes, and the byte comparison shows that
        // vectors are stored exactly, without rounding or a header.
        ASSERT_EQ(blobs[i].size(), 12u);
        EXPECT_EQ(std::memcmp(blobs[i].data(), first.vectors[i].data(), 12), 0) << i;
    }

    // Fewer chunks replace all of them.
    semantictest::write(*s, 0xF000000000000001u, Chunks{{{1, 0, 0}}, {"one"}}, 43);
    // The single result joins chunk 0, snippet "one" and file id 43, so the old chunks 1 and 2 are
    // gone and the new file id took effect.
    EXPECT_EQ(raw.column("SELECT chunk_id || snippet || file_id FROM vec"),
              std::vector<std::string>{"0one43"});
    EXPECT_EQ(s->vectorCount(), 1u);

    // No chunks remove the file.
    semantictest::write(*s, 0xF000000000000001u, Chunks{});
    EXPECT_FALSE(s->contains(0xF000000000000001u));
    EXPECT_EQ(s->vectorCount(), 0u);
}

TEST(StoreWrite, RefusedWritesKeepThePreviousRows) {
    TempDir dir;
    auto s = openStore(dir.path(), 2);
    semantictest::write(*s, 7, Chunks{{{1, 0}, {0, 1}}, {"x", "y"}});
    Chunks nine;
    for (int i = 0; i < 9; ++i) {
        nine.vectors.push_back({1, 0});
        nine.snippets.push_back("n");
    }
    const struct {
        const char* what;
        // The first two cases break a limit that can be checked before any row is touched. In the
        // third the first vector is valid and the second has 3 floats instead of 2, so the old
        // rows survive only if the whole write is undone.
        Chunks chunks;
    } refused[] = {
        {"nine chunks", nine},
        {"snippet count", Chunks{{{1, 0}, {0, 1}, {1, 0}}, {"a", "b"}}},
        {"vector length", Chunks{{{1, 0}, {1, 0, 0}}, {"a", "b"}}},
    };
    for (const auto& c : refused) {
        semantictest::write(*s, 7, c.chunks);
        EXPECT_EQ(RawDb(storeFile(dir)).column("SELECT snippet FROM vec ORDER BY chunk_id"),
                  (std::vector<std::string>{"x", "y"}))
            << c.what;
        // The kept count must match the file too, as a writable store answers from it without
        // asking SQLite.
        EXPECT_EQ(s->vectorCount(), 2u) << c.what;
    }
}

TEST(StoreWrite, EmbedderFailingMidFileKeepsTheOldRows) {
    TempDir dir;
    FakeEmbedder fake(2);
    auto s = openStore(dir.path(), 2);
    const std::string_view texts[] = {"1 0", "0 1"};
    const std::string_view snippets[] = {"old one", "old two"};
    ASSERT_TRUE(sem::writeEmbedded(*s, 9, 1, texts, snippets));
    ASSERT_EQ(s->vectorCount(), 2u);

    LogCapture log;
    // The failing text stands between two good ones, so a vector already embedded must not reach
    // the store on its own.
    const std::string_view failing[] = {"0 1", "fail", "1 1"};
    const std::string_view newSnippets[] = {"new", "new", "new"};
    EXPECT_EQ(sem::writeEmbedded(*s, 9, 1, failing, newSnippets).error(),
              tarnix::Error::EmbedFailed);
    EXPECT_TRUE(log.has("semantic: embed failed: EmbedFailed"));
    EXPECT_EQ(RawDb(storeFile(dir)).column("SELECT snippet FROM vec ORDER BY chunk_id"),
              (std::vector<std::string>{"old one", "old two"}));

    // Written vectors are unit length.
    const std::string_view scaled[] = {"3 4"};
    const std::string_view one[] = {"s"};
    ASSERT_TRUE(sem::writeEmbedded(*s, 10, 2, scaled, one));
    std::vector<sem::Hit> hits;
    ASSERT_TRUE(s->search(std::vector<float>{0.6f, 0.8f}, hits));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].path_hash, 10u);
    EXPECT_FLOAT_EQ(hits[0].score, 1.0f);
}

// A batch is one transaction: nothing is seen from outside before its end,
// and a refused file keeps its previous rows while the others are written.
TEST(StoreWrite, ABatchCommitsItsFilesTogether) {
    TempDir dir;
    auto s = openStore(dir.path(), 2);
    semantictest::write(*s, 1, Chunks{{{1, 0}}, {"old one"}});
    semantictest::write(*s, 2, Chunks{{{1, 0}}, {"old two"}});
    // Opens a new connection on each call, so it reads the last committed state and not the
    // batch's pending writes.
    const auto snippets = [&] {
        return RawDb(storeFile(dir)).column("SELECT snippet FROM vec ORDER BY path_hash, chunk_id");
    };

    s->beginBatch();
    semantictest::write(*s, 1, Chunks{{{0, 1}, {1, 0}}, {"new one", "more"}});
    // The wrong length undoes this file's savepoint only: "old two" is still there for the forget
    // below to delete, and file 3 is written as usual.
    semantictest::write(*s, 2, Chunks{{{1, 0, 0}}, {"wrong length"}});
    semantictest::write(*s, 3, Chunks{{{0, 1}}, {"three"}});
    s->forget(2);
    EXPECT_EQ(snippets(), (std::vector<std::string>{"old one", "old two"}));
    // The store counts its own pending writes: 2 rows at the start, 3 once file 1 has two, 4 with
    // file 3, and 3 after file 2 is forgotten, while the file still shows the old 2.
    EXPECT_EQ(s->vectorCount(), 3u);
    s->endBatch();
    EXPECT_EQ(snippets(), (std::vector<std::string>{"new one", "more", "three"}));
    EXPECT_EQ(s->vectorCount(), 3u);
}

TEST(StoreWrite, ForgetRemovesOneFile) {
    TempDir dir;
    auto s = openStore(dir.path(), 2);
    semantictest::write(*s, 1, Chunks{{{1, 0}, {0, 1}}, {"", ""}});
    semantictest::write(*s, 2, Chunks{{{1, 0}}, {""}});
    s->forget(1);
    // Forgetting an unknown hash does nothing and must not lower the count, which goes from 3 to 1
    // by file 1's two rows.
    s->forget(99);
    EXPECT_FALSE(s->contains(1));
    EXPECT_TRUE(s->contains(2));
    EXPECT_EQ(s->vectorCount(), 1u);
}

TEST(StoreReadOnly, SeesTheWritersCommitsAndNeverWrites) {
    TempDir dir;
    auto writer = openStore(dir.path(), 2);
    semantictest::write(*writer, 1, Chunks{{{1, 0}}, {"first"}});
    auto opened = sem::Store::openReadOnly(dir.path(), 2);
    ASSERT_TRUE(opened);
    sem::Store& reader = **opened;
    EXPECT_EQ(reader.vectorCount(), 1u);

    std::vector<sem::Hit> hits;
    // This first search fills the reader's in-memory copy; without it the later searches would
    // load everything afresh and not test following the writer.
    ASSERT_TRUE(reader.search(std::vector<float>{1, 0}, hits));
    ASSERT_EQ(hits.size(), 1u);

    // The writer commits while the reader holds its copy.
    semantictest::write(*writer, 2, Chunks{{{0.6f, 0.8f}, {0, 1}}, {"", ""}});
    EXPECT_EQ(reader.vectorCount(), 3u);
    EXPECT_TRUE(reader.contains(2));
    // Search appends to the vector, so earlier hits must be cleared before counting new ones.
    hits.clear();
    ASSERT_TRUE(reader.search(std::vector<float>{1, 0}, hits));
    // Three rows give two hits, because a file counts once with its best chunk: file 1 scores 1,
    // and file 2 scores 0.6 from one chunk and 0 from the other.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].path_hash, 2u);
    EXPECT_FLOAT_EQ(hits[1].score, 0.6f);

    // A deletion adds no new row for the reader to read, so it has to notice from the row count
    // that its copy holds rows the file lost.
    writer->forget(1);
    hits.clear();
    ASSERT_TRUE(reader.search(std::vector<float>{1, 0}, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path_hash, 2u);

    // Writes through the reader change nothing.
    reader.forget(2);
    semantictest::write(reader, 3, Chunks{{{1, 0}}, {""}});
    // The checks go through the writer, whose two rows of file 2 would be gone, or joined by file
    // 3, had the reader's calls reached the file.
    EXPECT_EQ(writer->vectorCount(), 2u);
    EXPECT_TRUE(writer->contains(2));
    EXPECT_FALSE(writer->contains(3));
}

}  // namespace
