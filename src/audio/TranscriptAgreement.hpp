#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Keeps streaming hypotheses of one audio window from flickering: shows only the words on which the newest hypothesis
// agrees with the previous one, and trims misaligned leading words when the window is committed. Words compare by a
// key (trailing punctuation and symbols removed, lower-cased); returned text is always cut from the newest hypothesis.
struct TranscriptAgreement {
    std::optional<std::vector<std::string>> previousKeys;
    std::optional<std::vector<std::string>> confirmedPrefix; // kept only when at least two words agreed

    // The agreed text of this hypothesis, possibly empty.
    std::string stableText(std::string_view hypothesis);
    // The text to commit for the window's final hypothesis; returns the agreement to its fresh state.
    std::string commit(std::string_view hypothesis);

    // The comparison key of one word.
    static std::string key(std::string_view word);
};

} // namespace lumora
