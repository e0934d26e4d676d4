#pragma once

#include <cstdint>
#include <string>

#include "platform/text/DateFormats.hpp"

namespace lumora {

// A correction seen repeatedly, a candidate for dictionary learning.
struct DictionaryCorrectionObservation {
    std::string spokenText;
    std::string dictionaryTerm;
    std::int64_t occurrences = 0;
    Date lastObservedAt;
    bool declined = false;

    friend bool operator==(DictionaryCorrectionObservation const&, DictionaryCorrectionObservation const&) = default;
};

} // namespace lumora
