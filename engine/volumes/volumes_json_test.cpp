/*
 * Checks the JSON writer against exact text, the reader against the writer's output, and the
 * reader's refusals against a table of malformed inputs. One sample volume with awkward values
 * serves both the exact-text and the round-trip test. The cases need no engine or disk, because
 * both directions work on strings in memory.
 */
#include "volumes/volumes_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace volumes = tarnix::volumes;

namespace {

using tarnix::Error;
using volumes::Volume;

// Sample with values that a careless writer or reader would damage: quotes and a newline in the
// name, spaces and non-ASCII letters in the root, and a time and device number that both exceed 32
// bits.
Volume stick() {
    Volume v;
    v.volume_id = 3;
    v.name = "My \"Stick\"\n";
    v.mounted = true;
    v.root = "/media/me/My Stick/Ünïcode";
    v.file_count = 12;
    v.last_seen_ms = 1700000000123;
    // Equals 1099511629841 in decimal, the form expected in the written text.
    v.dev = 0x10000000811ull;
    v.uuid = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
              0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    return v;
}

TEST(VolumesJson, WritesMinifiedObjectsInFieldOrder) {
    // mounted, the counters, dev and uuid keep their defaults, so the second object shows that
    // they are written as false, 0 and "" rather than left out.
    Volume plain;
    plain.volume_id = 4;
    plain.name = "NAS";
    plain.root = "/mnt/nas";
    std::string out;
    volumes::appendJson(out, std::vector<Volume>{stick(), plain});
    EXPECT_EQ(out,
              "[{\"volume_id\":3,\"name\":\"My \\\"Stick\\\"\\n\",\"mounted\":true,"
              "\"root\":\"/media/me/My Stick/Ünïcode\",\"file_count\":12,"
              "\"last_seen_ms\":1700000000123,\"dev\":1099511629841,"
              "\"uuid\":\"01234567-89ab-cdef-0011-223344556677\"},"
              "{\"volume_id\":4,\"name\":\"NAS\",\"mounted\":false,\"root\":\"/mnt/nas\","
              "\"file_count\":0,\"last_seen_ms\":0,\"dev\":0,\"uuid\":\"\"}]");

    // An empty table must still give a complete JSON array, not an empty string.
    std::string empty;
    volumes::appendJson(empty, {});
    EXPECT_EQ(empty, "[]");
}

TEST(VolumesJson, ReadsBackWhatItWrites) {
    std::string text;
    const Volume v = stick();
    volumes::appendJson(text, std::vector<Volume>{v});
    auto parsed = volumes::parseJson(text);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(parsed) << tarnix::errorName(parsed.error());
    ASSERT_EQ(parsed->size(), 1u);
    const volumes::VolumeJson& j = parsed->front();
    EXPECT_EQ(j.volume_id, v.volume_id);
    EXPECT_EQ(j.name, v.name);
    EXPECT_TRUE(j.mounted);
    EXPECT_EQ(j.root, v.root);
    EXPECT_EQ(j.file_count, v.file_count);
    EXPECT_EQ(j.last_seen_ms, v.last_seen_ms);
    EXPECT_EQ(j.dev, v.dev);
    // VolumeJson keeps the uuid as text, so it is parsed into bytes before the comparison.
    EXPECT_EQ(tarnix::platform::parseUuidText(j.uuid), v.uuid);
}

TEST(VolumesJson, AcceptsExtraKeysAndOptionalFields) {
    // The first unknown key holds nested containers and its own volume_id of the wrong type, which
    // must not count as the real one. The last holds -1.5e3, a number that would be refused under
    // a known key. dev and uuid are absent.
    auto parsed = volumes::parseJson(
        " [ {\"extra\":{\"a\":[1,{\"b\":null}],\"volume_id\":\"x\"},\"volume_id\":1,\"name\":\"A\","
        "\"mounted\":false,\"root\":\"/mnt/a\",\"file_count\":0,\"last_seen_ms\":5,"
        "\"more\":[true,\"s\",-1.5e3]} ] ");
    ASSERT_TRUE(parsed) << tarnix::errorName(parsed.error());
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ((*parsed)[0].volume_id, 1u);
    EXPECT_EQ((*parsed)[0].dev, 0u);
    EXPECT_EQ((*parsed)[0].uuid, "");
    EXPECT_EQ((*parsed)[0].last_seen_ms, 5u);

    auto empty = volumes::parseJson("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(VolumesJson, RefusesEverythingElseByName) {
    // The six required fields with valid values. Cases built on it add one thing, so only that
    // addition can cause the error.
    const std::string ok =
        "\"volume_id\":1,\"name\":\"A\",\"mounted\":true,\"root\":\"/mnt/a\","
        "\"file_count\":2,\"last_seen_ms\":3";
    struct Case {
        std::string text;
        Error error;
    };
    // Most cases sit on a boundary between two errors. 1e3 is InvalidNumber but 1e400 is Overflow,
    // because the parser rejects it as out of range first. 18446744073709551616 is 2^64, one past
    // what dev holds, and 4294967296 is 2^32, one past volume_id. "[] []" is complete JSON
    // followed by more text, while the unterminated string ends early and gets
    // UnexpectedEndOfInput.
    const std::vector<Case> cases = {
        {"{}", Error::UnexpectedToken},
        {"5", Error::UnexpectedToken},
        {"[1]", Error::UnexpectedToken},
        {"[[]]", Error::UnexpectedToken},
        {"[{" + ok + "},null]", Error::UnexpectedToken},
        {"[{" + ok + ",\"mounted\":false}]", Error::DuplicateField},
        {"[{" + ok + ",\"dev\":1,\"dev\":1}]", Error::DuplicateField},
        {"[{\"volume_id\":1,\"name\":\"A\",\"mounted\":true,\"file_count\":2,"
         "\"last_seen_ms\":3}]",
         Error::MissingField},
        {"[{\"volume_id\":1,\"name\":\"A\",\"mounted\":\"yes\",\"root\":\"/r\","
         "\"file_count\":2,\"last_seen_ms\":3}]",
         Error::UnexpectedToken},
        {"[{" + ok + ",\"dev\":null}]", Error::UnexpectedToken},
        {"[{" + ok + ",\"uuid\":7}]", Error::UnexpectedToken},
        {"[{" + ok + ",\"dev\":\"5\"}]", Error::UnexpectedToken},
        {"[{" + ok + ",\"dev\":{}}]", Error::UnexpectedToken},
        {"[{" + ok + ",\"dev\":1.5}]", Error::InvalidNumber},
        {"[{" + ok + ",\"dev\":1e3}]", Error::InvalidNumber},
        {"[{" + ok + ",\"dev\":-1}]", Error::Overflow},
        {"[{" + ok + ",\"dev\":18446744073709551616}]", Error::Overflow},
        {"[{" + ok + ",\"dev\":1e400}]", Error::Overflow},
        {"[{\"volume_id\":4294967296,\"name\":\"A\",\"mounted\":true,\"root\":\"/r\","
         "\"file_count\":2,\"last_seen_ms\":3}]",
         Error::Overflow},
        {"[{,}]", Error::SyntaxError},
        {"[] []", Error::SyntaxError},
        {"[{\"name\":\"\xff\"}]", Error::SyntaxError},
        {"[{" + ok + "} // c\n]", Error::SyntaxError},
        {"", Error::UnexpectedEndOfInput},
        {"[{" + ok, Error::UnexpectedEndOfInput},
        {"[{\"name\":\"abc", Error::UnexpectedEndOfInput},
        {std::string(volumes::kJsonMaxBytes + 1, ' '), Error::FileTooBig},
    };
    for (const Case& c : cases) {
        auto parsed = volumes::parseJson(c.text);
        if (parsed) {
            // A wrongly accepted text is reported and the loop goes on, without asking a
            // successful result for its error. The text is cut because the largest case is over a
            // megabyte.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 100);
            continue;
        }
        // Comparing names instead of enum values makes a failure message readable.
        EXPECT_EQ(tarnix::errorName(parsed.error()), tarnix::errorName(c.error))
            << c.text.substr(0, 80);
    }
}

TEST(VolumesJson, UuidTextIsEmptyOnlyWhenUnknown) {
    EXPECT_EQ(volumes::uuidText(tarnix::platform::VolumeUuid{}), "");
    // Only the last byte is set, so this fails if the zero check stops before byte 15.
    tarnix::platform::VolumeUuid last{};
    last[15] = 0xff;
    EXPECT_EQ(volumes::uuidText(last), "00000000-0000-0000-0000-0000000000ff");
}

}  // namespace
