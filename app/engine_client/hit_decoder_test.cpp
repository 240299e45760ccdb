#include "engine_client/hit_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix::engine_client {
namespace {

// A result buffer built by hand: paths appended to one pool, hits pointing
// into it, spans in one array.
struct Buffer {
    std::string pool;
    std::vector<tarnix_hit> hits;
    std::vector<tarnix_span> spans;

    tarnix_hit& add(const std::string& path, std::size_t nameLen) {
        tarnix_hit h{};
        h.file_id = static_cast<std::uint32_t>(hits.size() + 1);
        h.path_offset = static_cast<std::uint32_t>(pool.size());
        h.path_len = static_cast<std::uint32_t>(path.size());
        h.name_offset = static_cast<std::uint32_t>(path.size() - nameLen);
        h.name_len = static_cast<std::uint32_t>(nameLen);
        h.kind = 1;
        pool += path;
        return hits.emplace_back(h);
    }
    void span(tarnix_hit& h, std::uint16_t field, std::uint16_t start, std::uint16_t length) {
        if (h.span_count == 0) h.span_start = static_cast<std::uint32_t>(spans.size());
        spans.push_back({field, 0, start, length});
        ++h.span_count;
    }
    tarnix_hits view() const {
        tarnix_hits b{};
        b.hits = hits.data();
        b.count = hits.size();
        b.strings = pool.data();
        b.strings_len = pool.size();
        b.spans = spans.empty() ? nullptr : spans.data();
        b.span_count = spans.size();
        return b;
    }
};

TEST(HitDecoderTest, SpansBecomeUtf16RangesOfTheirText) {
    Buffer b;
    // "Ärger 😀 notes.txt": Ä is 2 bytes / 1 unit, the emoji 4 bytes / 2 units.
    const std::string name = "\xC3\x84rger \xF0\x9F\x98\x80 notes.txt";
    tarnix_hit& h = b.add("/home/\xC3\xA9t\xC3\xA9/" + name, name.size());
    b.span(h, TARNIX_SPAN_NAME, 0, 6);    // "Ärger"
    b.span(h, TARNIX_SPAN_NAME, 12, 5);   // "notes"
    b.span(h, TARNIX_SPAN_PARENT, 0, 5);  // "été"
    b.span(h, TARNIX_SPAN_PATH, 6, 5);    // "été" inside the path
    const auto hits = decodeHits(b.view());
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].basename, name);
    EXPECT_EQ(hits[0].spans,
              (std::vector<Span>{{0, 0, 0, 5}, {0, 0, 9, 5}, {1, 0, 0, 3}, {2, 0, 6, 3}}));
}

TEST(HitDecoderTest, SlicesOutsideTheBuffersAreSkippedOrClamped) {
    Buffer b;
    b.add("/a/one", 3);
    tarnix_hit& outside = b.add("/a/two", 3);
    outside.path_len = 1000;  // runs past the pool: no hit
    tarnix_hit& noName = b.add("/a/three/", 0);
    noName.name_len = 0;  // empty name slice: the path's last component
    tarnix_hit& farName = b.add("/a/four", 4);
    farName.name_offset = 500;  // clamped to the path's end: empty, so the last component
    tarnix_hit& badSpans = b.add("/a/five", 4);
    b.span(badSpans, TARNIX_SPAN_NAME, 0, 2);
    badSpans.span_count = 5;  // runs past the span array: no spans
    tarnix_hit& longSpan = b.add("/a/six", 3);
    b.span(longSpan, TARNIX_SPAN_NAME, 1, 60);  // clamped to the text
    const auto hits = decodeHits(b.view());
    ASSERT_EQ(hits.size(), 5u);
    EXPECT_EQ(hits[0].basename, "one");
    EXPECT_EQ(hits[1].basename, "three");
    EXPECT_EQ(hits[2].basename, "four");
    EXPECT_TRUE(hits[3].spans.empty());
    EXPECT_EQ(hits[4].spans, (std::vector<Span>{{0, 0, 1, 2}}));
}

TEST(HitDecoderTest, InvalidUtf8KeepsTheTrueBaseName) {
    Buffer b;
    // The folder name ends in a lone lead byte; the name itself is valid.
    b.add("/data/caf\xC3/menu.txt", 8);
    tarnix_hit& noSlice = b.add("/data/caf\xC3/menu.txt", 0);
    noSlice.name_len = 0;
    b.add("/data/bad\xFF", 4);
    const auto hits = decodeHits(b.view());
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].path, "/data/caf\xEF\xBF\xBD/menu.txt");
    EXPECT_EQ(hits[0].basename, "menu.txt");
    EXPECT_EQ(hits[1].basename, "menu.txt");
    EXPECT_EQ(hits[2].basename, "bad\xEF\xBF\xBD");
}

TEST(HitDecoderTest, EmptyOrNullBuffers) {
    tarnix_hits empty{};
    EXPECT_TRUE(decodeHits(empty).empty());
    Buffer b;
    b.add("/x", 1);
    tarnix_hits noPool = b.view();
    noPool.strings = nullptr;
    EXPECT_TRUE(decodeHits(noPool).empty());
    b.hits[0] = tarnix_hit{};  // a record that vanished: all zero, still decoded
    const auto hits = decodeHits(b.view());
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, "");
    EXPECT_EQ(hits[0].id(), "0:");
}

}  // namespace
}  // namespace tarnix::engine_client
