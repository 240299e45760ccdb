// For the tests of JsonMembers (its unit tests and the model stream's fuzz
// target): the members a text must give, found in nlohmann-json's whole
// document of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assist/backends/local_server.h"

namespace tarnix::assist {

// How deep the objects and arrays of a JSON text nest.
inline std::size_t jsonNesting(std::string_view json) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') ++i;
            inString = c != '"';
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The members at `paths` of nlohmann-json's document of `json`; none when
// that parser refuses the text, or takes what the program's reader refuses:
// a NUL byte (that parser's end of the text) and nesting past the limit.
inline std::optional<std::vector<JsonMembers::Member>> membersOfDocument(
    std::string_view json, const std::vector<std::vector<JsonMembers::Step>>& paths) {
    using Type = JsonMembers::Type;
    if (json.find('\0') != std::string_view::npos) return std::nullopt;
    const auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || jsonNesting(json) > json::JsonReader::kMaxDepth) return std::nullopt;
    std::vector<JsonMembers::Member> out(paths.size());
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const nlohmann::json* v = &doc;
        for (const JsonMembers::Step& s : paths[p]) {
            if (s.index >= 0)
                v = v->is_array() && std::size_t(s.index) < v->size() ? &(*v)[std::size_t(s.index)]
                                                                      : nullptr;
            else if (const auto it = v->find(s.key); v->is_object() && it != v->end())
                v = &*it;
            else
                v = nullptr;
            if (v == nullptr) break;
        }
        if (v == nullptr) continue;
        out[p].type = v->is_null()      ? Type::null
                      : v->is_boolean() ? Type::boolean
                      : v->is_number()  ? Type::number
                      : v->is_string()  ? Type::string
                      : v->is_array()   ? Type::array
                                        : Type::object;
        out[p].flag = v->is_boolean() && v->get<bool>();
        if (v->is_string()) out[p].text = QString::fromStdString(v->get_ref<const std::string&>());
    }
    return out;
}

// Whether two members say the same: the type, and a boolean's or a
// string's value.
inline bool sameMember(const JsonMembers::Member& a, const JsonMembers::Member& b) {
    return a.type == b.type && (a.type != JsonMembers::Type::boolean || a.flag == b.flag) &&
           (a.type != JsonMembers::Type::string || a.text == b.text);
}

}  // namespace tarnix::assist
