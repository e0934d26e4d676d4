#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velquor {

// The id a vocabulary object's key names: an optional sign and decimal digits only, within 64 bits. Pure.
std::optional<std::int64_t> tokenIdOf(std::string_view key);

// When two keys name one id ("7", "07", "+7"), the one whose piece is kept: the id's plain spelling, else the first
// in byte order. Pure.
bool keyTakesPrecedence(std::string_view key, std::string_view over, std::int64_t id);

// The pieces of an object whose values are all strings, under the ids its keys name (other keys skipped, one piece
// per id by keyTakesPrecedence). None when `document` is no object or a value is no string. Pure.
std::optional<std::unordered_map<std::int64_t, std::string>> piecesByTokenId(nlohmann::json const& document);

} // namespace velquor
