/*
 * Reads a vocabulary from JSON, choosing by the document's shape: arrays are numbered here,
 * objects go to piecesByTokenId.
 */
#include "engine/asr/detail/VocabularyPieces.hpp"

#include "engine/foundation/TokenIds.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace velquor::detail {
namespace {

std::optional<TokenVocabulary> fromArray(nlohmann::json const& document)
{
    TokenVocabulary vocabulary;
    std::int64_t id = 0;
    for (auto const& piece : document) {
        if (!piece.is_string()) {
            // One non-string element rejects the whole array, since skipping it would shift every
            // later id: ["a", "b"] gives 0 and 1.
            return std::nullopt;
        }
        vocabulary.emplace(id++, piece.get<std::string>());
    }
    return vocabulary;
}

} // namespace

std::optional<TokenVocabulary> vocabularyPieces(nlohmann::json const& document)
{
    if (document.is_array()) {
        return fromArray(document);
    }
    if (document.is_object()) {
        return piecesByTokenId(document);
    }
    return std::nullopt;
}

} // namespace velquor::detail
