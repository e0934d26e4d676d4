#pragma once

#include "engine/asr/TdtTokenFilters.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace velquor::detail {

// The id a vocabulary object's key names: an optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> tokenIdOf(std::string_view key);

// The pieces of a vocabulary document: an array of strings (ids from 0), or an object of strings whose integer keys
// are the ids (other keys skipped). None for any other shape, or when a value is not a string.
std::optional<TokenVocabulary> vocabularyPieces(nlohmann::json const& document);

} // namespace velquor::detail
