#pragma once

#include <string>

namespace lumora {

// A word proposed for the dictionary: what was heard and the term to write.
struct DictionaryLearningCandidate {
    std::string spokenText;
    std::string dictionaryTerm;

    friend bool operator==(DictionaryLearningCandidate const&, DictionaryLearningCandidate const&) = default;
};

} // namespace lumora
