#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// Cuts a text into chunks of at most `maxLength` characters (grapheme clusters): at blank lines, then sentence ends
// not after a known abbreviation, then commas, then spaces. A single word longer than the limit stays whole.
namespace Supertonic3TextChunker {
std::vector<std::string> chunk(std::string_view text, std::int64_t maxLength);
std::vector<std::string> splitParagraphs(std::string_view text);
std::vector<std::string> splitSentences(std::string_view paragraph);
} // namespace Supertonic3TextChunker

// Turns chunks into the text encoder's id rows: normalised, tagged with the language, one id per Unicode scalar
// through the indexer (element i is the id of scalar i). Immutable; safe from any thread.
class Supertonic3UnicodeProcessor {
public:
    explicit Supertonic3UnicodeProcessor(std::vector<std::int64_t> indexer)
        : indexer_(std::move(indexer))
    {
    }

    struct Result {
        // One row of 128 ids per text; 0 after the text, -1 for a scalar past the indexer.
        std::vector<std::vector<std::int64_t>> textIds;
        // One 1 x 128 row per text: 1.0 over the text.
        std::vector<std::vector<float>> textMask;
    };

    // Throws Supertonic3Error::unsupportedLanguage; std::invalid_argument for lists of different lengths.
    Result process(std::vector<std::string> const& texts, std::vector<std::string> const& languages) const;

    // "<language>" + normalised text + "</language>".
    static std::string preprocess(std::string_view text, std::string const& language);
    static std::string removeEmoji(std::string_view text);
    static std::vector<float> textMask(std::vector<std::int64_t> const& lengths, std::int64_t maxLength);

    std::vector<std::int64_t> const& indexer() const { return indexer_; }

private:
    std::vector<std::int64_t> indexer_;
};

} // namespace velquor
