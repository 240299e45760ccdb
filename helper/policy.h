// The policy line: which files of the shared name index the helper may read
// and which bodies it may store. One JSON object with ten optional keys,
// read once before READY and kept unchanged for the life of the process.
//
// Strict reading: the text must be exactly one JSON object (white space
// around it allowed); an unknown key is UnknownField, a repeated key
// DuplicateField, a value of the wrong JSON type UnexpectedToken; malformed
// or trailing text SyntaxError, a cut-off or empty text UnexpectedEndOfInput.
// Strings are taken as decoded (escapes resolved) and used as bytes; nothing
// is expanded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnix::helper {

inline constexpr std::size_t kPolicyLineMax = 1u << 20;  // bytes; the line is shorter

struct Policy {
    std::vector<std::string> roots;
    std::vector<std::string> bookmarks;  // Base64 bookmark records
    std::vector<std::string> exclude_names;
    std::vector<std::string> exclude_paths;
    std::vector<std::string> include_exts;
    std::vector<std::string> exclude_exts;
    bool index_hidden_files = false;
    std::optional<std::string> ignore_file;  // none: no user ignore file
    // None: bodies may be stored anywhere; an empty list: nowhere.
    std::optional<std::vector<std::string>> content_roots;
    std::vector<std::string> content_exclude;
};

Result<Policy> parsePolicy(std::string_view text);

// Containment on bytes: `path` is `root` itself or lies below it, "/"
// holding every absolute path; an empty root contains nothing. Trailing "/"
// of either is not part of the comparison.
bool pathIsUnder(std::string_view path, std::string_view root) noexcept;

// Whether the policy lets the body of the file at `path` be stored: under a
// content root (when the policy names any) and under no content exclusion.
bool contentAdmits(const Policy& policy, std::string_view path) noexcept;

}  // namespace tarnix::helper
