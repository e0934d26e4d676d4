#pragma once

#include "engine/vocabulary/ARPALanguageModel.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumora::coreml {
class MLMultiArray;
}

namespace velquor {

// Frame rows of natural-log token probabilities: rows[t][v] for token id v at frame t.
using CtcFrames = std::vector<std::vector<float>>;
using CtcVocabulary = std::unordered_map<std::int64_t, std::string>;

// One hypothesis of the prefix beam search.
struct CtcBeam {
    std::vector<std::int64_t> prefix; // collapsed output: blanks removed, repeats merged
    float pBlank = 0; // alignments of the prefix ending in a blank
    float pNonBlank = 0; // alignments ending in the prefix's last token
    float lmScore = 0; // weighted language-model scores and bonuses of the completed words
    std::vector<std::string> wordPieces; // the word under construction, the first piece without its mark
    std::optional<std::string> prevWord;

    float totalAcoustic() const;
    float total() const { return totalAcoustic() + lmScore; }
    std::optional<std::int64_t> lastToken() const;
};

// ln(e^a + e^b) in 32-bit floats; exact when either side is -infinity.
float logAddExp(float a, float b);

// The pieces of the ids concatenated (unknown ids dropped), each word-boundary mark a space, spaces and tabs trimmed
// at both ends (line breaks kept).
std::string decodeCtcTokenIds(std::vector<std::int64_t> const& ids, CtcVocabulary const& vocabulary);

// Best path: the largest entry of each frame (lowest id on a tie; NaN never chosen), repeats merged, blanks dropped.
// An empty frame is skipped and does not separate two equal tokens.
std::string ctcGreedyDecode(CtcFrames const& logProbs, CtcVocabulary const& vocabulary, std::int64_t blankId);
// [batch, frames, tokens]: the first batch, read through the array's element access (any strides, float16 widened).
// Fewer than three dimensions give "".
std::string ctcGreedyDecode(
    lumora::coreml::MLMultiArray const& logProbs, CtcVocabulary const& vocabulary, std::int64_t blankId);

// Prefix beam search, whole words scored with `lm` when not null. Entries missing from a frame shorter than the first
// read as -infinity, NaN as -infinity. A negative width or candidate count gives "". A frame costs the same however
// long the output has grown.
std::string ctcBeamSearch(CtcFrames const& logProbs, CtcVocabulary const& vocabulary, ARPALanguageModel const* lm,
    std::int64_t beamWidth, float lmWeight, float wordBonus, std::int64_t blankId, std::int64_t tokenCandidates);
std::string ctcBeamSearch(lumora::coreml::MLMultiArray const& logProbs, CtcVocabulary const& vocabulary,
    ARPALanguageModel const* lm, std::int64_t beamWidth, float lmWeight, float wordBonus, std::int64_t blankId,
    std::int64_t tokenCandidates);

} // namespace velquor
