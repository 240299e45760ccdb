#include "core/json_escape.h"

#include <cstddef>
#include <cstdint>

namespace tarnix::json {
namespace {

struct Step {
    std::size_t len;  // bytes taken from the input
    bool valid;       // a well-formed sequence; otherwise one maximal ill-formed subpart
};

// The well-formed UTF-8 byte sequences: for each lead byte, the allowed range
// of the second byte (later bytes are always 0x80..0xBF).
Step nextSequence(std::string_view s) noexcept {
    auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) return {1, true};
    std::size_t need;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;  // overlong below U+0800
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong below U+10000
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {1, false};  // continuation byte, C0, C1 or F5..FF
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= s.size()) return {i, false};
        auto b = static_cast<std::uint8_t>(s[i]);
        bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return {i, false};
    }
    return {need, true};
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    while (!s.empty()) {
        auto c = static_cast<std::uint8_t>(s[0]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out.push_back(kHex[c >> 4]);
                        out.push_back(kHex[c & 15]);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            s.remove_prefix(1);
            continue;
        }
        Step st = nextSequence(s);
        if (st.valid) {
            out.append(s.substr(0, st.len));
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD
        }
        s.remove_prefix(st.len);
    }
    out.push_back('"');
}

}  // namespace tarnix::json
