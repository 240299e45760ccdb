// The helper's command line: options, their fixed texts and exit statuses.
//
//   CliOutcome o = parseCommandLine(args, std::getenv("TARNIX_APP_SUPPORT"));
//
// Arguments are examined in order from index 1, each compared whole; the
// first one that ends the parse (help, version, a usage error) decides, so
// "--help" wins over a bad argument after it and loses to one before it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnix::helper {

inline constexpr std::string_view kVersionText = "tarnix-helper 1.0.0\n";

// Thirteen lines; descriptions begin in column 23.
inline constexpr std::string_view kUsageText =
    "usage: tarnix-helper --app-support DIR [options]\n"
    "\n"
    "  --app-support DIR   index location (required; must match the app's)\n"
    "  --content           index file bodies into content.sqlite (default on)\n"
    "  --no-content        do not index bodies\n"
    "  --semantic          also build semantic.sqlite vectors (needs an embedder)\n"
    "  --content-max N     per-body cap in bytes (0 = engine default)\n"
    "  --policy-stdin      read policy JSON and ephemeral bookmarks before READY\n"
    "  -v, --verbose       engine log on stderr\n"
    "  -h, --help, --version\n"
    "\n"
    "Speaks the line protocol described in the source header on stdin/stdout.\n"
    "Not intended to be run by hand; Tarnix supervises it.\n";

// Exit statuses of the helper process.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoIndex = 3;

// What the command line fixes for the life of the process.
struct Settings {
    std::string app_support;
    bool content = true;
    bool semantic = false;
    std::uint64_t content_max = 0;  // 0: the engine's default body cap
    bool policy_stdin = false;
    bool verbose = false;
};

struct CliOutcome {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    Settings settings;        // Run
    std::string stdout_text;  // Help, Version
    std::string stderr_text;  // Fail, with its status
    int status = kExitOk;
};

// `args` holds the program name at index 0. `envAppSupport` is the value of
// TARNIX_APP_SUPPORT, used only when --app-support is absent (an empty value
// is a folder like any other).
CliOutcome parseCommandLine(std::span<const std::string_view> args,
                            std::optional<std::string_view> envAppSupport);

// An unsigned 64-bit decimal: an optional leading "+", single "_" between
// digits, "-" only before a zero value. Nothing for anything else or a value
// above 2^64 - 1.
std::optional<std::uint64_t> parseDecimalU64(std::string_view text) noexcept;

// The bytes with every byte below 0x20 and 0x7f written as "\xNN", so that
// text from outside (an argument, a folder name) cannot start a line of its own.
std::string escapeControls(std::string_view bytes);

}  // namespace tarnix::helper
