/*
 * Decodes JSON text along one path: a public function passes a converter such as repoFrom to
 * decodeOne or decodeArray, which parses the text and calls it. The converters read fields through
 * strict helpers that throw Bad on a missing key or wrong type. decodeOne catches Bad and the JSON
 * library's exceptions and turns both into an empty optional.
 */
#include "engine_client/engine_json.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace tarnix::engine_client {

namespace {

using nlohmann::json;

// Reading a field fails the record: the caller's try block turns the throw
// into a missing value.
struct Bad {};

// The reference points into obj, so it is valid only while the parsed document lives; decodeOne
// keeps that document until the converter returns.
const json& member(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end()) throw Bad{};
    return *it;
}

std::string text(const json& obj, const char* key) {
    const json& v = member(obj, key);
    if (!v.is_string()) throw Bad{};
    return v.get<std::string>();
}

// A missing key and an explicit null both mean "no value", but a present value of another type,
// such as "from":5, still fails the record.
std::optional<std::string> optionalText(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw Bad{};
    return it->get<std::string>();
}

bool flag(const json& obj, const char* key) {
    const json& v = member(obj, key);
    if (!v.is_boolean()) throw Bad{};
    return v.get<bool>();
}

template <class U>
U unsignedNumber(const json& obj, const char* key) {
    const json& v = member(obj, key);
    // The second test accepts a non-negative number that the library holds as signed. Negative
    // numbers and floating-point ones such as 1.0 fail.
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
        throw Bad{};
    const auto n = v.get<std::uint64_t>();
    // Checked before narrowing: 4294967296 cast to 32 bits would silently become 0.
    if (n > std::numeric_limits<U>::max()) throw Bad{};
    return static_cast<U>(n);
}

std::int64_t integer(const json& obj, const char* key) {
    const json& v = member(obj, key);
    // Must come before the integer test, because is_number_integer is also true for unsigned
    // values. Numbers above 9223372036854775807 would turn negative in the cast, so they fail.
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Bad{};
        return static_cast<std::int64_t>(n);
    }
    if (!v.is_number_integer()) throw Bad{};
    return v.get<std::int64_t>();
}

const json& object(const json& v) {
    if (!v.is_object()) throw Bad{};
    return v;
}

RepoInfo repoFrom(const json& v) {
    const json& o = object(v);
    // Values are matched to fields by position; swapping root and name would still compile.
    return {text(o, "root"), text(o, "name"), unsignedNumber<std::uint64_t>(o, "last_activity_ms"),
            flag(o, "active")};
}

VolumeInfo volumeFrom(const json& v) {
    const json& o = object(v);
    return {unsignedNumber<std::uint32_t>(o, "volume_id"),
            text(o, "name"),
            flag(o, "mounted"),
            text(o, "root"),
            unsignedNumber<std::uint32_t>(o, "file_count"),
            unsignedNumber<std::uint64_t>(o, "last_seen_ms")};
}

HistoryEntry historyFrom(const json& v) {
    const json& o = object(v);
    return {unsignedNumber<std::uint64_t>(o, "ts_ms"), text(o, "kind"), optionalText(o, "from"),
            optionalText(o, "to")};
}

ContentSnippet snippetFrom(const json& v) {
    const json& o = object(v);
    return {integer(o, "line"), integer(o, "col"), text(o, "text")};
}

// The document dies on return, so `from` must return a record that owns its data.
template <class R, class F>
std::optional<R> decodeOne(std::string_view s, F&& from) {
    try {
        const json doc = json::parse(s);
        return from(doc);
    } catch (const Bad&) {
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

// A throw from one element passes through the lambda to decodeOne's handlers and discards the
// elements already converted. An empty array gives an empty vector, not a missing value.
template <class R, class F>
std::optional<std::vector<R>> decodeArray(std::string_view s, F&& from) {
    return decodeOne<std::vector<R>>(s, [&](const json& doc) {
        if (!doc.is_array()) throw Bad{};
        std::vector<R> out;
        out.reserve(doc.size());
        for (const json& e : doc) out.push_back(from(e));
        return out;
    });
}

}  // namespace

std::optional<RepoInfo> decodeRepoInfo(std::string_view json) {
    return decodeOne<RepoInfo>(json, repoFrom);
}

std::optional<std::vector<VolumeInfo>> decodeVolumes(std::string_view json) {
    return decodeArray<VolumeInfo>(json, volumeFrom);
}

std::optional<std::vector<HistoryEntry>> decodeHistory(std::string_view json) {
    return decodeArray<HistoryEntry>(json, historyFrom);
}

std::optional<std::vector<ContentSnippet>> decodeSnippets(std::string_view json) {
    return decodeArray<ContentSnippet>(json, snippetFrom);
}

}  // namespace tarnix::engine_client
