/*
 * Reads the clipboard over an X connection opened for this one call: first the list of types the
 * owner offers, then the wanted hints, one text and one data value. The conversions share a
 * requestor and a single deadline. A type that is refused is passed over for the next, but a
 * missing answer ends the whole read, and the caller gets what was gathered up to then.
 */
#include "platform/selection/clipboard_reader.h"

#include <xcb/xcb.h>

#include <algorithm>

#include "platform/selection/selection_transfer.h"

namespace tarnix::platform::selection {
namespace {

using transfer::Answer;
using transfer::Clock;
using transfer::Connection;

// Latin-1 (the STRING target) as UTF-8.
std::string fromLatin1(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            // Latin-1 values are the Unicode code points themselves, so those from 0x80 up take
            // two bytes: 0xE9 becomes 0xC3 0xA9.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A cut text ends on a whole UTF-8 sequence.
void endOnWholeCharacter(std::string& text) {
    std::size_t end = text.size();
    std::size_t back = 0;
    // Steps back over continuation bytes (10xxxxxx) to reach the lead byte of the last sequence.
    while (back < 4 && back < end &&
           (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back < end) {
        const auto lead = static_cast<unsigned char>(text[end - 1 - back]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The lead byte tells the length needed, and back + 1 bytes are there. A text ending in E2
        // 82 needs 3 and has 2, so both go; one ending in E2 82 AC is complete and stays.
        if (need > back + 1) text.resize(end - 1 - back);
    }
}

}  // namespace

bool ClipboardContent::offers(const std::string& type) const {
    return std::find(types.begin(), types.end(), type) != types.end();
}

ClipboardContent XcbClipboardReader::read(const ClipboardWant& want,
                                          std::chrono::milliseconds timeout) const {
    // Fixed once, so the timeout bounds all the conversions together and not each one.
    const Clock::time_point deadline = Clock::now() + timeout;
    ClipboardContent out;
    Connection x(display_);
    if (!x.ok()) return out;
    const xcb_atom_t clipboard = x.atom("CLIPBOARD");
    auto owner = transfer::owned(
        xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, clipboard), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) return out;
    transfer::Requestor requestor(x);

    // The types on offer: a list of atoms, 4 bytes each; a few hundred at most.
    constexpr std::size_t kTargetsBytes = 4 * 1024;
    const Answer targets = transfer::convert(x, requestor, clipboard, x.atom("TARGETS"),
                                             kTargetsBytes, true, deadline);
    if (targets.status == Answer::Status::noAnswer) return out;
    // A refused list counts as an answer too: types then stays empty, which the text step below
    // allows for.
    out.answered = true;
    // Only whole atoms are read: a list of 10 bytes gives two and the last 2 bytes are ignored.
    for (std::size_t at = 0; at + 4 <= targets.bytes.size(); at += 4) {
        xcb_atom_t atom = 0;
        std::copy_n(targets.bytes.data() + at, 4, reinterpret_cast<char*>(&atom));
        if (std::string name = x.atomName(atom); !name.empty())
            out.types.push_back(std::move(name));
    }

    auto value = [&](const std::string& type, std::size_t max, bool prefix) {
        return transfer::convert(x, requestor, clipboard, x.atom(type), max, prefix, deadline);
    };
    for (const std::string& type : want.hintTypes) {
        if (!out.offers(type)) continue;
        const Answer hint = value(type, kHintBytes, true);
        if (hint.status == Answer::Status::noAnswer) return out;
        // A hint over kHintBytes is kept as well, with the bytes that came.
        if (hint.status != Answer::Status::refused) out.hints[type] = hint.bytes;
    }
    if (want.textBytes > 0) {
        // UTF-8 where offered; an owner that lists no types is asked for it
        // anyway; Latin-1 last.
        const bool listed = !out.types.empty();
        for (const char* type :
             {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"}) {
            // Without a list only UTF8_STRING is tried; the other three are skipped.
            if (listed ? !out.offers(type) : std::string_view(type) != "UTF8_STRING") continue;
            Answer text = value(type, want.textBytes, want.textPrefix);
            if (text.status == Answer::Status::noAnswer) return out;
            if (text.status == Answer::Status::refused) continue;
            out.textCut = text.status == Answer::Status::tooLarge;
            // The caller wants no partial text: textCut is set, text stays unset, and no further
            // type is tried.
            if (out.textCut && !want.textPrefix) break;
            std::string bytes =
                std::string_view(type) == "STRING" ? fromLatin1(text.bytes) : std::move(text.bytes);
            if (bytes.size() > want.textBytes) bytes.resize(want.textBytes);  // from Latin-1
            if (out.textCut) endOnWholeCharacter(bytes);
            out.text = std::move(bytes);
            break;
        }
    }
    // The caller's order is the preference: the first type that is offered and not refused is
    // taken. One that is too large also ends the search, with dataType naming it and dataTooLarge
    // set.
    for (const std::string& type : want.dataTypes) {
        if (!out.offers(type)) continue;
        Answer data = value(type, want.dataBytes, false);
        if (data.status == Answer::Status::noAnswer) return out;
        if (data.status == Answer::Status::refused) continue;
        out.dataType = type;
        out.dataTooLarge = data.status == Answer::Status::tooLarge;
        out.data = std::move(data.bytes);
        break;
    }
    return out;
}

}  // namespace tarnix::platform::selection
