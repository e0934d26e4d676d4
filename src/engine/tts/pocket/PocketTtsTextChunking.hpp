#pragma once

#include "engine/tts/pocket/PocketTtsLanguage.hpp"
#include "engine/tts/pocket/SentencePieceTokenizer.hpp"

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How the synthesiser cuts a caller's text into chunks that fit the flow model's token budget, and turns one chunk
// into what the model is fed. Pure functions, callable from any thread.
namespace velquor::PocketTtsSynthesizer {

struct TextChunk {
    std::string text;
    // The chunk continues a sentence that was cut because it was too long.
    bool isMidSentence = false;

    bool operator==(TextChunk const&) const = default;
};

using AbbreviationSet = std::set<std::string, std::less<>>;
AbbreviationSet const& englishAbbreviations();
AbbreviationSet const& frenchAbbreviations();

// Chunks of at most `maxTokensPerChunk` tokens where the sentences and clauses allow it; never empty.
std::vector<TextChunk> chunkText(
    std::string_view text, SentencePieceTokenizer const& tokenizer, int maxTokensPerChunk, PocketTtsLanguage language);

// Sentences ending at "!", "?" or a "." that follows no abbreviation or initial and precedes no number.
std::vector<std::string> splitIntoSentences(std::string_view text, PocketTtsLanguage language);
// Clauses first, words where a clause alone is over budget.
std::vector<std::string> splitLongSentence(
    std::string_view sentence, SentencePieceTokenizer const& tokenizer, int maxTokens);
// Pieces ending after ",", ";" or ":", except a comma between two numbers.
std::vector<std::string> splitAtClauseBreaks(std::string_view text);
// Words packed greedily; a lone last word takes the word before it along.
std::vector<std::string> splitByWords(std::string_view text, SentencePieceTokenizer const& tokenizer, int maxTokens);

struct PreparedChunkText {
    std::string text;
    int padFrames = 0;

    bool operator==(PreparedChunkText const&) const = default;
};
PreparedChunkText prepareChunkText(std::string_view text, bool isMidSentence, PocketTtsLanguage language);

// One row of `table` (rows of the embedding width) per id; ids out of range are clamped with a warning. A table
// without a full row gives no rows.
std::vector<std::vector<float>> embedTokens(std::span<int const> tokenIds, std::span<float const> table);

// (words + 2) seconds of 80 ms frames.
int maxFrames(std::string_view chunkText);

} // namespace velquor::PocketTtsSynthesizer
