#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velquor::detail {

// The lenient readers of the Nemotron models' "metadata.json": a value of another type is no error, the caller keeps
// its default.

// The file's JSON; the file's and the JSON reader's errors pass unchanged.
nlohmann::json readMetadata(std::filesystem::path const& file);
// A number whose value is a whole signed 64-bit integer (16000.0 is, 16000.5 and "16000" are not).
std::optional<std::int64_t> metadataInteger(nlohmann::json const& object, char const* key);
// An array every element of which is such a number.
std::optional<std::vector<std::int64_t>> metadataIntegers(nlohmann::json const& object, char const* key);

} // namespace velquor::detail
