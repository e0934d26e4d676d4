#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/AppliedDictationCorrection.hpp"

namespace lumora {

// A word proposed for the dictionary: what was heard and the term to write.
struct DictionaryLearningCandidate {
    std::string spokenText;
    std::string dictionaryTerm;

    // The lower-cased spoken form, ":" and the lower-cased term.
    std::string id() const;

    // The one short replacement between the recogniser's text and the final text: one or two words replaced by one
    // or two words, each side at most 40 characters; nothing when either text looks sensitive.
    static std::optional<DictionaryLearningCandidate> detect(std::string_view rawText, std::string_view finalText);
    // As above, for a dictation whose transcript came with these corrections: a snippet expansion wrote the
    // snippet's content for its trigger, which is no correction of the recogniser and is never learned.
    static std::optional<DictionaryLearningCandidate> detect(std::string_view rawText, std::string_view finalText,
        std::vector<AppliedDictationCorrection> const& corrections);
    // Whether the text holds a web or e-mail address, a digit or a credential word, which are never learned.
    static bool looksSensitive(std::string_view text);

    friend bool operator==(DictionaryLearningCandidate const&, DictionaryLearningCandidate const&) = default;
};

} // namespace lumora
