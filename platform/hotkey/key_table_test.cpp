#include "platform/hotkey/key_table.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace tarnix::platform::hotkey {
namespace {

TEST(KeyTableTest, StoredChordsTranslateToX11AndLegends) {
    struct Case {
        std::uint32_t keyCode, modifiers;
        std::uint32_t keysym;
        std::uint16_t x11;
        const char* legend;
    };
    const Case cases[] = {
        {49, 0x800, XK_space, kXMod1, "Alt+Space"},                    // the default
        {49, 0x1800, XK_space, kXControl | kXMod1, "Ctrl+Alt+Space"},  // the fallback
        {0, 0x100, XK_a, kXControl, "Ctrl+A"},                         // command reads as Ctrl
        {0, 0x1100, XK_a, kXControl, "Ctrl+A"},                        // command and control meet
        {40, 0x300, XK_k, kXControl | kXShift, "Ctrl+Shift+K"},
        {36, 0x1B00, XK_Return, kXControl | kXMod1 | kXShift, "Ctrl+Alt+Shift+Return"},
        {122, 0x800 | 0x10000, XK_F1, kXMod1, "Alt+F1"},  // bits outside 0x1B00 ignored
        {126, 0x200, XK_Up, kXShift, "Shift+Up"},
        {29, 0, XK_0, 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        EXPECT_EQ(keysymForKeyCode(c.keyCode), c.keysym);
        EXPECT_EQ(x11Modifiers(c.modifiers), c.x11);
        EXPECT_EQ(legend(c.keyCode, c.modifiers), c.legend);
    }
}

TEST(KeyTableTest, KeysOutsideTheTableHaveNoKeysym) {
    for (std::uint32_t code : {10u, 52u, 127u, 1000u}) EXPECT_FALSE(keysymForKeyCode(code)) << code;
    EXPECT_EQ(legend(10, 0x800), "Alt+Key 10");
}

TEST(KeyTableTest, KeysymsLeadBackToStoredKeyCodes) {
    struct Case {
        std::uint32_t keysym;
        std::optional<std::uint32_t> keyCode;
    };
    const Case cases[] = {
        {XK_space, 49},
        {XK_k, 40},
        {XK_K, 40},  // a letter in either case
        {XK_F1, 122},
        {XK_Up, 126},
        {XK_1, 18},
        {XK_exclam, std::nullopt},  // a shifted symbol is not a key of its own
        {XK_KP_1, std::nullopt},    // the keypad is not in the table
    };
    for (const Case& c : cases) EXPECT_EQ(keyCodeForKeysym(c.keysym), c.keyCode) << c.keysym;
}

}  // namespace
}  // namespace tarnix::platform::hotkey
