#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/text/TextRange.hpp"

namespace velquor {

// A pronunciation that a phoneme element gives one word.
struct TtsPhoneticOverride {
    std::int64_t wordIndex = 0; // words that end before the element in the input
    std::vector<std::string> tokens; // the ph value cut at spaces
    std::vector<std::string> scalarTokens; // the ph value, one text per scalar, whitespace included
    std::string raw; // the ph value as written
    std::string word; // the element's content, trimmed

    friend bool operator==(TtsPhoneticOverride const&, TtsPhoneticOverride const&) = default;
};

struct SSMLProcessingResult {
    std::string text;
    std::vector<TtsPhoneticOverride> phoneticOverrides; // ascending by wordIndex

    friend bool operator==(SSMLProcessingResult const&, SSMLProcessingResult const&) = default;
};

// One recognised element: its kind with what it carries, and the bytes from its "<" to the ">" of its end tag.
struct SSMLParsedTag {
    struct Phoneme {
        std::string alphabet; // "ipa" when absent; recorded, never used
        std::string ph;
        std::string content;
    };
    struct Sub {
        std::string alias;
        std::string content;
    };
    struct SayAs {
        std::string interpretAs;
        std::optional<std::string> format;
        std::string content;
    };
    using TagType = std::variant<Phoneme, Sub, SayAs>;

    TagType type;
    lumora::text::TextRange range;
};

// The phoneme, sub and say-as elements of a text. Malformed markup, other elements and entities pass unchanged.
class SSMLTagParser {
public:
    SSMLTagParser() = delete;

    // The recognised elements, by descending start.
    static std::vector<SSMLParsedTag> parse(std::string_view text);
};

// Resolves the three SSML elements the engine understands into the text to speak and the phoneme overrides.
// Stateless; any thread.
class SSMLProcessor {
public:
    SSMLProcessor() = delete;

    // Never fails: a text it cannot read comes back unchanged, without overrides.
    static SSMLProcessingResult process(std::string_view text);

    // The words that end before byte `position` (a character boundary) of `text`.
    static std::int64_t wordIndex(std::size_t position, std::string_view text);
    static std::vector<std::string> phonemeTokens(std::string_view ph);
};

} // namespace velquor
