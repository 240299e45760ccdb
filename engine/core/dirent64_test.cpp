/*
 * Builds directory records in memory and feeds them to decodeDirent64, so no real folder is read.
 * record() lays out a valid one, and setReclen() can then spoil its length field. The first test
 * steps through three joined records by the returned lengths; the second expects 0 for input that
 * does not fit, and a bounded name where the NUL is missing.
 */
#include "core/dirent64.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using tarnix::decodeDirent64;
using tarnix::Dirent64;

// One record as getdents64 writes it: header, name, NUL, padding to 8.
std::string record(std::uint64_t ino, unsigned char type, const std::string& name) {
    // The 1 is for the NUL, and adding 7 before the division rounds up to a multiple of 8. With
    // the name at offset 19, "sub" needs 19 + 3 + 1 = 23 bytes and gets 24.
    const std::size_t len = (offsetof(dirent64, d_name) + name.size() + 1 + 7) / 8 * 8;
    // The zero fill supplies the NUL and the padding, as only the name's own bytes are copied in.
    std::string out(len, '\0');
    dirent64 head{};
    head.d_ino = ino;
    head.d_reclen = static_cast<unsigned short>(len);
    head.d_type = type;
    std::memcpy(out.data(), &head, offsetof(dirent64, d_name));
    std::memcpy(out.data() + offsetof(dirent64, d_name), name.data(), name.size());
    return out;
}

void setReclen(std::string& buf, std::uint16_t len) {
    std::memcpy(buf.data() + offsetof(dirent64, d_reclen), &len, sizeof len);
}

TEST(Dirent64, DecodesRecordsOneAfterAnother) {
    const std::string buf = record(7, DT_DIR, "sub") + record(0, DT_REG, "gone") +
                            record(9, DT_LNK, std::string(255, 'n'));
    Dirent64 d;
    std::size_t pos = 0;
    std::size_t len = decodeDirent64({buf.data() + pos, buf.size() - pos}, d);
    // Stops the test on a mismatch, because the later positions build on this length.
    ASSERT_EQ(len, record(7, DT_DIR, "sub").size());
    EXPECT_EQ(d.ino, 7u);
    EXPECT_EQ(d.type, DT_DIR);
    EXPECT_EQ(d.name, "sub");
    pos += len;
    len = decodeDirent64({buf.data() + pos, buf.size() - pos}, d);
    EXPECT_EQ(d.ino, 0u);  // the caller decides what a deleted entry means
    EXPECT_EQ(d.name, "gone");
    pos += len;
    len = decodeDirent64({buf.data() + pos, buf.size() - pos}, d);
    EXPECT_EQ(d.type, DT_LNK);
    EXPECT_EQ(d.name, std::string(255, 'n'));
    EXPECT_EQ(pos + len, buf.size());
}

// A record that cannot be trusted ends the buffer instead of reading past it.
TEST(Dirent64, RefusesRecordsThatDoNotFit) {
    const std::string good = record(3, DT_REG, "file");
    struct Case {
        const char* what;
        std::string buf;
    };
    std::string zero = good, longer = good, shorter = good;
    setReclen(zero, 0);
    setReclen(longer, static_cast<std::uint16_t>(good.size() + 8));
    setReclen(shorter, static_cast<std::uint16_t>(offsetof(dirent64, d_name) - 1));
    const Case cases[] = {
        {"length 0", zero},
        {"past the buffer", longer},
        {"shorter than its header", shorter},
        {"cut header", good.substr(0, offsetof(dirent64, d_name) - 1)},
        {"empty buffer", ""},
    };
    for (const auto& c : cases) {
        Dirent64 d;
        EXPECT_EQ(decodeDirent64({c.buf.data(), c.buf.size()}, d), 0u) << c.what;
    }
    // A name without its NUL stops at the record's end.
    std::string unterminated = good;
    // Overwrites the NUL and the padding as well, so only the record length can end the name: with
    // the name at offset 19, 24 - 19 = 5 bytes.
    std::memset(unterminated.data() + offsetof(dirent64, d_name), 'x',
                good.size() - offsetof(dirent64, d_name));
    Dirent64 d;
    ASSERT_EQ(decodeDirent64({unterminated.data(), unterminated.size()}, d), good.size());
    EXPECT_EQ(d.name.size(), good.size() - offsetof(dirent64, d_name));
}

}  // namespace
