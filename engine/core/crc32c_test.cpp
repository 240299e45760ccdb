/*
 * Runs the table code, the hardware code and the dispatching extend() through one list of named
 * functions, so that the same checks apply to them all. One test compares against fixed answers,
 * the other against the table code over many lengths, start offsets and split points. Where the
 * hardware path cannot run, its entry is skipped and the others are still tested.
 */
#include "core/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace crc32c = tarnix::crc32c;

namespace {

using Fn = std::function<std::uint32_t(std::uint32_t, const void*, std::size_t)>;

struct Impl {
    const char* name;
    Fn fn;
    bool available;
};

// Check `available` before calling fn: the hardware entry is listed on every machine, even where
// its instruction is absent.
std::vector<Impl> implementations() {
    return {
        {"table", crc32c::detail::extendTable, true},
        {"hardware", crc32c::detail::extendHardware, crc32c::detail::hardwareAvailable()},
        {"dispatch", crc32c::extend, true},
    };
}

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t (*f)(std::size_t)) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = f(i);
    return v;
}

// Known answers: the check value and the iSCSI test vectors (RFC 3720, B.4).
TEST(Crc32c, KnownAnswersOnEveryCodePath) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t want;
    };
    // A std::string, so begin() to end() covers the nine digits without a terminating NUL.
    std::string check = "123456789";
    const std::vector<Case> cases = {
        {"check value", {check.begin(), check.end()}, 0xE3069283u},
        {"empty", {}, 0u},
        {"32 zeros", filled(32, [](std::size_t) -> std::uint8_t { return 0; }), 0x8A9136AAu},
        {"32 ones", filled(32, [](std::size_t) -> std::uint8_t { return 0xFF; }), 0x62A8AB43u},
        {"ascending", filled(32, [](std::size_t i) { return static_cast<std::uint8_t>(i); }),
         0x46DD794Eu},
        {"descending", filled(32, [](std::size_t i) { return static_cast<std::uint8_t>(31 - i); }),
         0x113FDB5Cu},
    };
    for (const auto& impl : implementations()) {
        if (!impl.available) {
            std::printf("skipping the %s code path: this CPU lacks SSE4.2\n", impl.name);
            continue;
        }
        for (const auto& c : cases) {
            EXPECT_EQ(impl.fn(0, c.bytes.data(), c.bytes.size()), c.want)
                << impl.name << ": " << c.what;
        }
    }
}

// Every length and alignment around the 8-byte stride, and split points:
// the paths agree and extend() continues a finished checksum.
TEST(Crc32c, PathsAgreeAndExtendComposes) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> buf(300);
    for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
    for (const auto& impl : implementations()) {
        if (!impl.available) continue;
        for (std::size_t off = 0; off < 8; ++off) {
            // At offset 0 the lengths run from 0 to 80, which covers up to ten whole blocks and
            // every tail of 0 to 7 bytes.
            for (std::size_t len = 0; len + off <= 80; ++len) {
                const std::uint8_t* p = buf.data() + off;
                std::uint32_t whole = crc32c::detail::extendTable(0, p, len);
                ASSERT_EQ(impl.fn(0, p, len), whole)
                    << impl.name << " off " << off << " len " << len;
                // 5 shares no factor with 8, so the cuts 0, 5, 10 and on to 35 leave every
                // remainder modulo 8. At cut 0 the inner call gets no bytes and has to return 0.
                for (std::size_t cut = 0; cut <= len; cut += 5) {
                    EXPECT_EQ(impl.fn(impl.fn(0, p, cut), p + cut, len - cut), whole)
                        << impl.name << " cut " << cut;
                }
            }
        }
    }
}

}  // namespace
