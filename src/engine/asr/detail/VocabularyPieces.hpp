#pragma once

#include "engine/asr/TdtTokenFilters.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velquor::detail {

// The pieces of a vocabulary document: an array of strings (ids from 0), or an object of strings whose integer keys
// are the ids (other keys skipped, one piece per id as piecesByTokenId keeps it). None for any other shape, or when a
// value is not a string.
std::optional<TokenVocabulary> vocabularyPieces(nlohmann::json const& document);

} // namespace velquor::detail
