// The one table between stored shortcuts and X11 keys.
//
// Settings keep a shortcut as the designed key code (the keyboard position
// numbering of the stored format: 49 is Space, 0 is A, 36 is Return, …) and
// a modifier mask (command 0x100, shift 0x200, option 0x800, control
// 0x1000). On Linux:
//
//   stored     X11 modifier    legend
//   control    ControlMask     Ctrl
//   command    ControlMask     Ctrl   (the Linux stand-in for ⌘)
//   option     Mod1Mask        Alt
//   shift      ShiftMask       Shift
//
// Legends read the Linux way: "Alt+Space", "Ctrl+Alt+Space".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnix::platform::hotkey {

inline constexpr std::uint32_t kCommand = 0x100;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kOption = 0x800;
inline constexpr std::uint32_t kControl = 0x1000;
inline constexpr std::uint32_t kModifierMask = kCommand | kShift | kOption | kControl;  // 0x1B00
inline constexpr std::uint32_t kSpaceKey = 49;

// X11 core modifier bits (X.h values).
inline constexpr std::uint16_t kXShift = 1 << 0;
inline constexpr std::uint16_t kXLock = 1 << 1;
inline constexpr std::uint16_t kXControl = 1 << 2;
inline constexpr std::uint16_t kXMod1 = 1 << 3;

struct KeyName {
    std::uint32_t keyCode;  // stored
    std::uint32_t keysym;   // X11
    const char* legend;
};

// The keysym of a stored key code; nothing for a key the table lacks.
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode) noexcept;
// The stored key code of a keysym (a letter in either case); nothing for a
// key the table lacks.
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym) noexcept;
// The X11 modifier mask of stored modifiers (bits outside 0x1B00 ignored).
std::uint16_t x11Modifiers(std::uint32_t modifiers) noexcept;
// "Ctrl+Alt+Shift+Space"; a key the table lacks reads "Key <code>".
std::string legend(std::uint32_t keyCode, std::uint32_t modifiers);

}  // namespace tarnix::platform::hotkey
