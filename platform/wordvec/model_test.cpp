/*
 * Tests the writer and the reader of model files against each other. Text or generated words go
 * through the compiler, and the resulting bytes are opened either from a temporary file or from
 * aligned memory. Further cases feed malformed text to the compiler and damaged bytes to
 * Model::view(), and expect a refusal.
 */
#include "platform/wordvec/model.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <vector>

#include "core/fsutil.h"
#include "core/test_support.h"
#include "platform/wordvec/model_compiler.h"
#include "platform/wordvec/model_format.h"

namespace tarnix::platform::wordvec {
namespace {

// Compiles to 4 distinct words with 14 bytes of text (the accented letter takes two) and 16 slots.
// Slots start at 64, strings at 320 and vectors at 384, and the file ends at 384 + 4 * 3 * 4 =
// 432.
constexpr std::string_view kGlove =
    "the 1 0 0.5\n"
    "cat 0 2 -1.25\n"
    "the 9 9 9\n"  // a repeated word keeps its first vector
    "\r\n"
    "caf\xc3\xa9 3 4 5\r\n"
    "sat 1e-3 -0 7";  // no final line break

// An unknown word gives an empty vector, so a failed lookup shows up as a mismatch and not as a
// null dereference.
std::vector<float> vec(const Model& m, std::string_view word) {
    const float* v = m.find(word);
    if (v == nullptr) return {};
    return {v, v + m.dimension()};
}

// A model file's bytes in 64-byte aligned memory, as a mapping would give.
struct Aligned {
    // The extra line gives even an empty input allocated storage, so data() is not null.
    explicit Aligned(std::string_view bytes) : store((bytes.size() + 63) / 64 + 1) {
        std::memcpy(store.data(), bytes.data(), bytes.size());
        size = bytes.size();
    }
    std::span<const std::byte> span() const {
        return {reinterpret_cast<const std::byte*>(store.data()), size};
    }
    // The vector's allocator honours this alignment, which Model::view() demands of its base
    // address.
    struct alignas(64) Line {
        std::byte b[64];
    };
    std::vector<Line> store;
    std::size_t size;
};

TEST(WordVecModel, CompiledTextRoundTripsThroughAFile) {
    auto bytes = compileGloveText(kGlove);
    ASSERT_TRUE(bytes.ok());
    enginetest::TempDir dir;
    auto fd = openDir(dir.path());
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(writeFileAtomic(fd->get(), "m.nlmodel", *bytes, false).ok());

    auto m = Model::open(dir / "m.nlmodel");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->dimension(), 3u);
    EXPECT_EQ(m->wordCount(), 4u);
    EXPECT_EQ(vec(*m, "the"), (std::vector<float>{1, 0, 0.5f}));
    EXPECT_EQ(vec(*m, "cat"), (std::vector<float>{0, 2, -1.25f}));
    EXPECT_EQ(vec(*m, "caf\xc3\xa9"), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(vec(*m, "sat"), (std::vector<float>{1e-3f, 0, 7}));
    // Covers the empty word, another letter case, and prefixes and extensions of stored words: a
    // match has to be exact in bytes and length.
    for (std::string_view unknown : {"", "The", "th", "thee", "dog", "caf"})
        EXPECT_EQ(m->find(unknown), nullptr) << unknown;

    // The lookup after the move shows that the mapping and the section pointers travel together to
    // the new object.
    Model moved = std::move(*m);
    EXPECT_EQ(vec(moved, "cat"), (std::vector<float>{0, 2, -1.25f}));
}

// 5000 words give bit_ceil(10001) = 16384 slots, a table large enough to exercise probing past
// occupied slots. The row {i, -i} ties each vector to its word, so a mixed-up row would be
// noticed.
TEST(WordVecModel, ManyWordsAreAllFound) {
    std::vector<std::string> words;
    std::vector<float> vectors;
    for (int i = 0; i < 5000; ++i) {
        words.push_back("w" + std::to_string(i));
        vectors.push_back(static_cast<float>(i));
        vectors.push_back(-static_cast<float>(i));
    }
    auto bytes = buildModel(words, vectors, 2);
    ASSERT_TRUE(bytes.ok());
    Aligned a(*bytes);
    auto m = Model::view(a.span());
    ASSERT_TRUE(m.ok());
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(vec(*m, words[i]), (std::vector<float>{float(i), -float(i)})) << words[i];
    EXPECT_EQ(m->find("w5000"), nullptr);
}

TEST(WordVecModel, BadGloveTextIsRefused) {
    for (std::string_view text : {
             "", "\n\n",
             "word\n",            // no values
             "a 1 2\nb 1 2 3\n",  // a line with another count
             "a 1 2\nb 1\n", "a 1 x\n",
             "a 1  2\n",  // an empty field
             " 1 2\n",    // no word
             "a 1 2 \n",  // trailing separator
             "a nan 1\n", "a inf 1\n",
             "a 1e99 1\n",  // out of float range
         })
        EXPECT_FALSE(compileGloveText(text).ok()) << '"' << text << '"';
    // One word of dimension 2 needs 2 floats, not 3. In the next call the sizes agree at zero, so
    // it is the dimension 0 that gets refused.
    EXPECT_FALSE(buildModel(std::vector<std::string>{"a"}, std::vector<float>{1, 2, 3}, 2).ok());
    EXPECT_FALSE(buildModel(std::vector<std::string>{}, std::vector<float>{}, 0).ok());
}

TEST(WordVecModel, MissingFileIsNotFound) {
    enginetest::TempDir dir;
    auto m = Model::open(dir / "absent.nlmodel");
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error(), Error::FileNotFound);
    // A folder can be opened read-only, so this reaches the regular-file test in open().
    EXPECT_FALSE(Model::open(dir.path()).ok());  // a folder
}

// Applies `edit` to the first used slot of the file `f`.
template <class Edit>
void editSlots(const ModelHeader& h, std::string& f, Edit edit) {
    // Slots are copied out and back with memcpy because the string holds plain bytes, not
    // ModelSlot objects. The positions come from `h`, so it must still describe the real layout.
    for (std::uint64_t i = 0; i < h.slot_count; ++i) {
        ModelSlot s;
        std::memcpy(&s, f.data() + h.slots_at + i * sizeof s, sizeof s);
        if (s.word == 0) continue;
        edit(s);
        std::memcpy(f.data() + h.slots_at + i * sizeof s, &s, sizeof s);
        return;
    }
}

// Every way a file can lie about its layout is refused at open, before any
// lookup could read past the end.
TEST(WordVecModel, CorruptFilesAreRefused) {
    // The vectors end exactly at the end of the file, so even one missing byte must be noticed:
    // 431 - 384 = 47 bytes hold 3 rows of 12, not 4.
    auto good = compileGloveText(kGlove);
    ASSERT_TRUE(good.ok());
    ModelHeader h;
    std::memcpy(&h, good->data(), sizeof h);

    // Every truncation, the header included.
    for (std::size_t n = 0; n < good->size(); ++n)
        ASSERT_FALSE(Model::view(Aligned(good->substr(0, n)).span()).ok()) << "truncated to " << n;

    // `edit` may change the header copy, the file bytes or both. The loop below writes the header
    // copy over the first 64 bytes afterwards, so header changes belong in the first argument.
    struct Case {
        const char* what;
        void (*edit)(ModelHeader&, std::string&);
    };
    const Case cases[] = {
        {"magic", [](ModelHeader& x, std::string&) { x.magic[0] = 'X'; }},
        {"version", [](ModelHeader& x, std::string&) { x.version = 2; }},
        {"dimension 0", [](ModelHeader& x, std::string&) { x.dim = 0; }},
        {"dimension too large", [](ModelHeader& x, std::string&) { x.dim = 5000; }},
        {"dimension larger than the vectors", [](ModelHeader& x, std::string&) { x.dim = 4; }},
        {"word count wraps",
         [](ModelHeader& x, std::string&) { x.word_count = ~std::uint64_t{0}; }},
        {"word count too large",
         [](ModelHeader& x, std::string&) {
             // With 2048 slots the rule of more slots than words still holds, so the refusal has
             // to come from the file size: the slots alone would take 32768 bytes.
             x.word_count = 1000;
             x.slot_count = 2048;
         }},
        {"slot count not a power of two", [](ModelHeader& x, std::string&) { x.slot_count = 12; }},
        {"slot count below word count", [](ModelHeader& x, std::string&) { x.slot_count = 4; }},
        {"word count above 32 bits",
         [](ModelHeader& x, std::string&) { x.word_count = std::uint64_t{1} << 32; }},
        {"slots past the end", [](ModelHeader& x, std::string& f) { x.slots_at = f.size() - 8; }},
        {"slots misaligned", [](ModelHeader& x, std::string&) { x.slots_at += 4; }},
        {"strings size past the end",
         [](ModelHeader& x, std::string& f) { x.strings_size = f.size(); }},
        {"strings huge",
         [](ModelHeader& x, std::string&) { x.strings_at = ~std::uint64_t{0} - 3; }},
        {"vectors misaligned", [](ModelHeader& x, std::string&) { x.vectors_at += 8; }},
        {"vectors past the end", [](ModelHeader& x, std::string& f) { x.vectors_at = f.size(); }},
        {"slot names no word",
         [](ModelHeader& x, std::string& f) {
             // The file has 4 words, so 99 lies beyond the last valid slot value.
             editSlots(x, f, [](ModelSlot& s) { s.word = 99; });
         }},
        {"slot text past the strings",
         [](ModelHeader& x, std::string& f) {
             // The strings section is 14 bytes long, so a text starting at 20 begins outside it.
             editSlots(x, f, [](ModelSlot& s) { s.text_at = 20; });
         }},
        {"slot text wraps",
         [](ModelHeader& x, std::string& f) {
             // In 32 bits 2 + 4294967295 wraps to 1, which a check of the sum would accept.
             // Comparing the size with 14 - 2 = 12 refuses it.
             editSlots(x, f, [](ModelSlot& s) { s.text_at = 2, s.text_size = ~std::uint32_t{0}; });
         }},
        {"no empty slot",
         [](ModelHeader& x, std::string& f) {
             // Each slot is valid by itself, naming word 1 and one byte of text; what is refused
             // is that none is left empty.
             for (std::uint64_t i = 0; i < x.slot_count; ++i) {
                 ModelSlot s{1, 0, 0, 1};
                 std::memcpy(f.data() + x.slots_at + i * sizeof s, &s, sizeof s);
             }
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one edit from hiding behind another.
        std::string f = *good;
        ModelHeader e = h;
        c.edit(e, f);
        std::memcpy(f.data(), &e, sizeof e);
        EXPECT_FALSE(Model::view(Aligned(f).span()).ok()) << c.what;
    }
    // The unedited bytes pass, so the refusals above stem from the edits and not from how the test
    // holds the file.
    EXPECT_TRUE(Model::view(Aligned(*good).span()).ok());
}

}  // namespace
}  // namespace tarnix::platform::wordvec
