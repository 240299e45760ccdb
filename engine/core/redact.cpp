#include "core/redact.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarnix {
namespace {

// Token prefixes blanked up to the next white space: an AI service's API
// keys, a cloud provider's access key ids, a code-hosting service's personal
// access tokens.
constexpr std::array<std::string_view, 3> kTokenPrefixes = {"sk-ant-", "AKIA", "ghp_"};
// The name under which a cloud provider's secret access key is written in
// its credential files and environment (any letter case).
constexpr std::string_view kSecretKeyName = "aws_secret_access_key";

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";
constexpr std::string_view kPemDashes = "-----";
constexpr std::size_t kPemLabelMax = 64;

char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void blank(std::span<char> bytes, std::size_t from, std::size_t to) noexcept {
    std::memset(bytes.data() + from, ' ', std::min(to, bytes.size()) - from);
}

// The end of the token starting at `from`: the next white space or the end.
std::size_t tokenEnd(std::string_view text, std::size_t from) noexcept {
    while (from < text.size() && !isSpace(text[from])) ++from;
    return from;
}

// Every private-key block: from "-----BEGIN <label>-----" with a label ending
// in "PRIVATE KEY" (or "PRIVATE KEY BLOCK") to the matching end line, or
// kKeyBlockTail bytes past the begin line when the block has no end.
void blankKeyBlocks(std::span<char> bytes) noexcept {
    const std::string_view text(bytes.data(), bytes.size());
    std::size_t at = 0;
    while ((at = text.find(kPemBegin, at)) != std::string_view::npos) {
        const std::size_t labelAt = at + kPemBegin.size();
        const std::size_t dashes = text.find(kPemDashes, labelAt);
        const std::string_view label = dashes == std::string_view::npos
                                           ? std::string_view()
                                           : text.substr(labelAt, dashes - labelAt);
        if (label.size() > kPemLabelMax || label.find('\n') != std::string_view::npos ||
            !(label.ends_with("PRIVATE KEY") || label.ends_with("PRIVATE KEY BLOCK"))) {
            at = labelAt;
            continue;
        }
        const std::size_t headEnd = dashes + kPemDashes.size();
        std::size_t end = std::min(text.size(), headEnd + kKeyBlockTail);
        for (std::size_t e = headEnd; (e = text.find(kPemEnd, e)) != std::string_view::npos; ++e) {
            const std::string_view rest = text.substr(e + kPemEnd.size());
            if (rest.starts_with(label) && rest.substr(label.size()).starts_with(kPemDashes)) {
                end = e + kPemEnd.size() + label.size() + kPemDashes.size();
                break;
            }
        }
        blank(bytes, at, end);
        at = end;
    }
}

void blankTokens(std::span<char> bytes, std::string_view prefix) noexcept {
    const std::string_view text(bytes.data(), bytes.size());
    std::size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string_view::npos) {
        const std::size_t end = tokenEnd(text, at);
        blank(bytes, at, end);
        at = end;
    }
}

// The value after every "aws_secret_access_key" written with '=' or ':'
// (quotes and blanks around the separator allowed).
void blankSecretKeyValues(std::span<char> bytes) noexcept {
    const std::string_view text(bytes.data(), bytes.size());
    const std::size_t n = kSecretKeyName.size();
    for (std::size_t at = 0; at + n <= text.size(); ++at) {
        if (lower(text[at]) != kSecretKeyName[0] ||
            !equalsNoCase(text.substr(at, n), kSecretKeyName))
            continue;
        std::size_t v = at + n;
        bool separated = false;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\t' || text[v] == '"' ||
                                   text[v] == '\'' || text[v] == '=' || text[v] == ':')) {
            separated = separated || text[v] == '=' || text[v] == ':';
            ++v;
        }
        if (!separated || v == text.size() || isSpace(text[v])) continue;
        const std::size_t end = tokenEnd(text, v);
        blank(bytes, v, end);
        at = end;
    }
}

}  // namespace

void redactSecrets(std::span<char> bytes) noexcept {
    blankKeyBlocks(bytes);
    for (const std::string_view prefix : kTokenPrefixes) blankTokens(bytes, prefix);
    blankSecretKeyValues(bytes);
}

std::string redactedSecrets(std::string text) {
    redactSecrets(std::span<char>(text.data(), text.size()));
    return text;
}

}  // namespace tarnix
