// For the tests of JSON readers: texts damaged a byte at a time.
#pragma once

#include <cstddef>
#include <string>

namespace tarnix::json {

// Calls `check` with `text` and, when it is at most 120 bytes long, with
// each text made by removing one of its bytes, or replacing one or putting
// one before it with a byte that matters to JSON or UTF-8 (never a NUL).
template <class Check>
void eachDamagedText(const std::string& text, Check check) {
    check(text);
    if (text.size() > 120) return;
    static constexpr char kDamage[] = {'"',    '\\',   '{',    '}',    '[',   ']', ',',
                                       ':',    '0',    '-',    'e',    ' ',   'u', '\x01',
                                       '\x7F', '\x80', '\xC3', '\xED', '\xFF'};
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string cut = text;
        check(cut.erase(at, 1));
        for (const char c : kDamage) {
            std::string changed = text;
            changed[at] = c;
            check(changed);
            std::string added = text;
            check(added.insert(at, 1, c));
        }
    }
}

}  // namespace tarnix::json
