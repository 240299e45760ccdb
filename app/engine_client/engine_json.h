// Decoding of the engine's JSON answers into the records of records.h.
//
// Every key a record names is required and must have the record's type
// (unsigned numbers for the unsigned fields, in range); other keys are
// ignored. An array answer fails as a whole when one element fails.
// Failure is a missing value, never an exception.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine_client/records.h"

namespace tarnix::engine_client {

std::optional<RepoInfo> decodeRepoInfo(std::string_view json);
std::optional<std::vector<VolumeInfo>> decodeVolumes(std::string_view json);
std::optional<std::vector<HistoryEntry>> decodeHistory(std::string_view json);
std::optional<std::vector<ContentSnippet>> decodeSnippets(std::string_view json);

// The one way the client takes a string answer from the engine: `call`
// receives the out-pointer and returns the engine's result; the string, when
// one came back, is freed with tarnix_string_free whatever happens, and
// `decode` runs only on a result of 0 with a string.
template <class Value, class Call, class Decode>
std::optional<Value> engineAnswer(Call&& call, Decode&& decode);

}  // namespace tarnix::engine_client

#include "engine_client/engine_json_impl.h"
