/*
 * Turns an argument list into one outcome that tells the caller what to do: run with settings,
 * print a text, or fail with a text and a status. It neither prints nor exits itself. An option's
 * value is the argument after it, numbers go through the strict decimal reader, and an unknown
 * option is quoted back with its control bytes escaped.
 */
#include "helper/cli.h"

#include <limits>

namespace tarnix::helper {
namespace {

CliOutcome fail(std::string text) {
    CliOutcome o;
    o.action = CliOutcome::Action::Fail;
    o.stderr_text = std::move(text);
    o.status = kExitUsage;
    return o;
}

}  // namespace

std::string escapeControls(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Made unsigned first: where char is signed, a UTF-8 byte such as 0xc3 would be negative,
        // count as below 0x20 and be escaped.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7f) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xf];
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<std::uint64_t> parseDecimalU64(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Runs after the sign is removed, so "+" alone and "+_1" are refused here too; doubled
    // underscores are left to the loop.
    if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
    std::uint64_t value = 0;
    char prev = 0;
    for (const char c : text) {
        if (c == '_') {
            if (prev == '_') return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, so that value cannot wrap. With 1844674407370955161 read
            // so far, a digit 5 gives the bound 1844674407370955161 and passes, while a 6 gives
            // 1844674407370955160 and is refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        } else {
            return std::nullopt;
        }
        prev = c;
    }
    if (negative && value != 0) return std::nullopt;
    return value;
}

CliOutcome parseCommandLine(std::span<const std::string_view> args,
                            std::optional<std::string_view> envAppSupport) {
    CliOutcome out;
    std::optional<std::string_view> appSupport;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--app-support") {
            if (i + 1 >= args.size())
                return fail("tarnix-helper: --app-support needs a directory\n");
            // The next argument is the folder whatever it looks like: "--app-support --help" names
            // a folder "--help". A repeated option replaces the earlier value.
            appSupport = args[++i];
        } else if (a == "--content") {
            out.settings.content = true;
        } else if (a == "--no-content") {
            out.settings.content = false;
        } else if (a == "--semantic") {
            out.settings.semantic = true;
        } else if (a == "--content-max") {
            if (i + 1 >= args.size()) return fail("tarnix-helper: --content-max needs a value\n");
            const std::optional<std::uint64_t> n = parseDecimalU64(args[++i]);
            if (!n) return fail("tarnix-helper: bad --content-max\n");
            out.settings.content_max = *n;
        } else if (a == "--policy-stdin") {
            out.settings.policy_stdin = true;
        } else if (a == "-v" || a == "--verbose") {
            out.settings.verbose = true;
        } else if (a == "-h" || a == "--help") {
            out.action = CliOutcome::Action::Help;
            out.stdout_text = kUsageText;
            return out;
        } else if (a == "--version") {
            out.action = CliOutcome::Action::Version;
            out.stdout_text = kVersionText;
            return out;
        } else {
            return fail("tarnix-helper: unknown option '" + escapeControls(a) + "'\n" +
                        std::string(kUsageText) + "\n");
        }
    }
    // Settled only after the loop, so a bad option is reported ahead of a missing folder, and help
    // and version work without one.
    if (!appSupport) appSupport = envAppSupport;
    if (!appSupport) {
        return fail("tarnix-helper: --app-support is required\n" + std::string(kUsageText) + "\n");
    }
    out.settings.app_support = std::string(*appSupport);
    return out;
}

}  // namespace tarnix::helper
