/*
 * Translates stored key chords for X11 and for display from one constant table. Each row ties a
 * key code to a keysym and a legend, and lookups in either direction scan it from the start. Key
 * codes have gaps, so a lookup may find nothing. The modifier functions work on the bits alone and
 * need no table.
 */
#include "platform/hotkey/key_table.h"

#include <X11/keysym.h>

#include <array>

namespace tarnix::platform::hotkey {

namespace {

// Stored key codes (the ANSI keyboard positions of the stored format).
constexpr std::array kKeys = {
    KeyName{0, XK_a, "A"},
    KeyName{1, XK_s, "S"},
    KeyName{2, XK_d, "D"},
    KeyName{3, XK_f, "F"},
    KeyName{4, XK_h, "H"},
    KeyName{5, XK_g, "G"},
    KeyName{6, XK_z, "Z"},
    KeyName{7, XK_x, "X"},
    KeyName{8, XK_c, "C"},
    KeyName{9, XK_v, "V"},
    KeyName{11, XK_b, "B"},
    KeyName{12, XK_q, "Q"},
    KeyName{13, XK_w, "W"},
    KeyName{14, XK_e, "E"},
    KeyName{15, XK_r, "R"},
    KeyName{16, XK_y, "Y"},
    KeyName{17, XK_t, "T"},
    KeyName{18, XK_1, "1"},
    KeyName{19, XK_2, "2"},
    KeyName{20, XK_3, "3"},
    KeyName{21, XK_4, "4"},
    KeyName{22, XK_6, "6"},
    KeyName{23, XK_5, "5"},
    KeyName{24, XK_equal, "="},
    KeyName{25, XK_9, "9"},
    KeyName{26, XK_7, "7"},
    KeyName{27, XK_minus, "-"},
    KeyName{28, XK_8, "8"},
    KeyName{29, XK_0, "0"},
    KeyName{30, XK_bracketright, "]"},
    KeyName{31, XK_o, "O"},
    KeyName{32, XK_u, "U"},
    KeyName{33, XK_bracketleft, "["},
    KeyName{34, XK_i, "I"},
    KeyName{35, XK_p, "P"},
    KeyName{36, XK_Return, "Return"},
    KeyName{37, XK_l, "L"},
    KeyName{38, XK_j, "J"},
    KeyName{39, XK_apostrophe, "'"},
    KeyName{40, XK_k, "K"},
    KeyName{41, XK_semicolon, ";"},
    KeyName{42, XK_backslash, "\\"},
    KeyName{43, XK_comma, ","},
    KeyName{44, XK_slash, "/"},
    KeyName{45, XK_n, "N"},
    KeyName{46, XK_m, "M"},
    KeyName{47, XK_period, "."},
    KeyName{48, XK_Tab, "Tab"},
    KeyName{49, XK_space, "Space"},
    KeyName{50, XK_grave, "`"},
    KeyName{51, XK_BackSpace, "Backspace"},
    KeyName{53, XK_Escape, "Esc"},
    KeyName{96, XK_F5, "F5"},
    KeyName{97, XK_F6, "F6"},
    KeyName{98, XK_F7, "F7"},
    KeyName{99, XK_F3, "F3"},
    KeyName{100, XK_F8, "F8"},
    KeyName{101, XK_F9, "F9"},
    KeyName{103, XK_F11, "F11"},
    KeyName{105, XK_F13, "F13"},
    KeyName{107, XK_F14, "F14"},
    KeyName{109, XK_F10, "F10"},
    KeyName{111, XK_F12, "F12"},
    KeyName{113, XK_F15, "F15"},
    KeyName{115, XK_Home, "Home"},
    KeyName{116, XK_Page_Up, "PgUp"},
    KeyName{117, XK_Delete, "Del"},
    KeyName{118, XK_F4, "F4"},
    KeyName{119, XK_End, "End"},
    KeyName{120, XK_F2, "F2"},
    KeyName{121, XK_Page_Down, "PgDown"},
    KeyName{122, XK_F1, "F1"},
    KeyName{123, XK_Left, "Left"},
    KeyName{124, XK_Right, "Right"},
    KeyName{125, XK_Down, "Down"},
    KeyName{126, XK_Up, "Up"},
};

// The pointer refers to the constant table and stays valid for the whole run; null means that the
// code has no row.
const KeyName* find(std::uint32_t keyCode) noexcept {
    for (const KeyName& k : kKeys)
        if (k.keyCode == keyCode) return &k;
    return nullptr;
}

}  // namespace

// Empty when there is no row, as for 10 or 52. Callers must test the optional and not compare
// codes with 0, because key code 0 is the letter A.
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode) noexcept {
    if (const KeyName* k = find(keyCode)) return k->keysym;
    return std::nullopt;
}

std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym) noexcept {
    // The table holds the lower-case letters; Shift makes them upper case.
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    // Matches the exact keysym after the letter folding above: XK_A becomes XK_a and gives 0.
    // Other shifted symbols are not folded, so XK_exclam finds nothing although XK_1 gives 18.
    for (const KeyName& k : kKeys)
        if (k.keysym == keysym) return k.keyCode;
    return std::nullopt;
}

// Control and Command both map to the X11 Control bit, so chords that differ only in which of the
// two they hold become the same X11 chord. Bits outside the four known modifiers are dropped.
std::uint16_t x11Modifiers(std::uint32_t modifiers) noexcept {
    std::uint16_t x = 0;
    if (modifiers & (kControl | kCommand)) x |= kXControl;
    if (modifiers & kOption) x |= kXMod1;
    if (modifiers & kShift) x |= kXShift;
    return x;
}

// Builds the text in the fixed order Ctrl, Alt, Shift, key, with Control and Command merged as in
// x11Modifiers. Key code 0 with Command and Shift gives "Ctrl+Shift+A"; both Control and Command
// still give a single "Ctrl+".
std::string legend(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::string out;
    if (modifiers & (kControl | kCommand)) out += "Ctrl+";
    if (modifiers & kOption) out += "Alt+";
    if (modifiers & kShift) out += "Shift+";
    // A code without a row still gets a readable text, such as "Key 10".
    if (const KeyName* k = find(keyCode))
        out += k->legend;
    else
        out += "Key " + std::to_string(keyCode);
    return out;
}

}  // namespace tarnix::platform::hotkey
