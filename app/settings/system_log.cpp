/*
 * Escapes the line into one string, adds the line break and passes both to stderr in a single
 * write.
 */
#include "settings/system_log.h"

#include <cstdio>
#include <string>

namespace tarnix::settings {

void systemLog(std::string_view line) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size() + 1);
    for (char c : line) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            // A line break inside the text (0x0a) comes out as the four characters \x0a.
            out += "\\x";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0x0f]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tarnix::settings
