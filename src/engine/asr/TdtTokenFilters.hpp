#pragma once

#include "engine/foundation/Language.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velquor {

// Token id to text piece, as the model bundle's vocabulary file spells it.
using TokenVocabulary = std::unordered_map<std::int64_t, std::string>;

// The version-3 ids the French-and-other-latin hint replaces, made once (thread-safe).
std::unordered_set<std::int64_t> const& suppressedTokenIds();

// The joint's probability as a confidence: 0 when not finite, else limited to 0 to 1.
float confidenceOf(float probability);
// The bin's frames; ASRError (processingFailed, "Duration bin index out of range: " and the index) outside the bins.
std::int64_t durationFromBin(std::int64_t index, std::span<std::int64_t const> bins);

// Whether a text has a character outside the script; an empty text has none.
bool hasNonLatinCharacter(std::string_view text);
bool hasNonCyrillicCharacter(std::string_view text);
bool hasNonGreekCharacter(std::string_view text);

// The best top-K candidate whose piece fits the script (highest logit, the earlier on a tie), with its softmax
// probability over all the candidates; none when no candidate fits.
std::optional<std::pair<std::int64_t, float>> bestTokenInScript(std::span<std::int64_t const> tokenIds,
    std::span<float const> logits, TokenVocabulary const& vocabulary, Script script);

// Replaces a token whose piece falls outside the hinted language's script by the best fitting top-K candidate.
void applyScriptFilter(std::int64_t& token, float& confidence, std::optional<std::vector<std::int64_t>> const& topKIds,
    std::optional<std::vector<float>> const& topKLogits, std::optional<Language> language,
    TokenVocabulary const* vocabulary, std::int64_t blankId);

// Replaces a suppressed token by the best eligible latin top-K candidate.
void applySuppressedTokenFilter(std::int64_t& token, float& confidence, std::span<std::int64_t const> topKIds,
    std::span<float const> topKLogits, TokenVocabulary const& vocabulary, std::int64_t blankId);

} // namespace velquor
