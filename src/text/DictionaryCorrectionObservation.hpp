#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/DateFormats.hpp"

namespace lumora {

// A correction seen repeatedly, a candidate for dictionary learning.
struct DictionaryCorrectionObservation {
    std::string spokenText;
    std::string dictionaryTerm;
    std::int64_t occurrences = 0;
    Date lastObservedAt;
    bool declined = false;

    static constexpr std::size_t maximumKept = 200;

    // The lower-cased spoken form, "→" and the lower-cased term: the key under which a pair is counted.
    std::string id() const;
    static std::string identity(std::string_view spokenText, std::string_view dictionaryTerm);

    // The list with the pair counted once more at `now` (a new pair is appended), keeping the most recently
    // observed `maximumKept`.
    static std::vector<DictionaryCorrectionObservation> record(std::string_view spokenText,
        std::string_view dictionaryTerm, std::vector<DictionaryCorrectionObservation> observations, Date now);
    // The pair to propose: not declined, seen at least `minimumOccurrences` times, not already an alias (case
    // ignored); the most seen, then the most recent, then the first in the list.
    static std::optional<DictionaryCorrectionObservation> strongestCandidate(
        std::vector<DictionaryCorrectionObservation> const& observations,
        std::map<std::string, std::string> const& aliases, std::int64_t minimumOccurrences);

    friend bool operator==(DictionaryCorrectionObservation const&, DictionaryCorrectionObservation const&) = default;
};

} // namespace lumora
