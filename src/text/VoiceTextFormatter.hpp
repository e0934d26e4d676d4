#pragma once

// Turns raw recognised speech into written text: fillers, stuttered repetitions, spoken self-corrections,
// spacing, layout operations and spoken e-mail and web addresses. Pure functions, callable from any thread;
// their tables and patterns are built once, on first use.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::VoiceTextFormatter {

// One word (a run of word characters) with the separator characters between it and the previous word.
struct Token {
    std::string separator;
    std::string text;

    friend bool operator==(Token const&, Token const&) = default;
};

std::vector<Token> tokenize(std::string_view text);
// The separator characters at the end of the text (all of it when it has no word character).
std::string trailingSeparator(std::string_view text);
// Tokens written back, an empty separator after the first token becoming one space.
std::string rebuild(std::vector<Token> const& tokens, std::string_view trailingSeparator);

// Removes the whole words "euh", "hum", "um"... with a comma next to them, ignoring case; a full stop only
// goes with a filler that is the whole sentence. Outside French, "hum" is a filler only when set off.
std::string stripFillers(std::string_view text, std::string_view languageIdentifier = {});
// How many fillers `stripFillers` removes from the text.
std::size_t numberOfFillers(std::string_view text, std::string_view languageIdentifier = {});
// «le le le chat» -> «le chat»; «je veux je veux partir» -> «je veux partir».
std::string collapseRepetitions(std::string_view text);
// «mardi non plutôt mercredi» -> «mercredi».
std::string applySpokenCorrections(std::string_view text);
// Collapses spaces, removes spaces before "," and "." and, for French, puts a space before ";", ":", "!", "?".
std::string normalizeSpacing(std::string_view text, std::string_view languageIdentifier);
bool isFrenchLanguage(std::string_view languageIdentifier);
// Items separated by ",", ";" or line feeds as "1. item" lines; unchanged with fewer than two items.
std::string formatNumberedList(std::string_view text);
// The text up to its second-last sentence end; empty when it holds a single sentence.
std::string removeLastSentence(std::string_view text);
// A blank line after every `every`-th sentence end, never at the end of the text.
std::string insertParagraphBreaks(std::string_view text, int every);

// Spoken addresses («jean point dupont arobase exemple point fr») written as addresses, line by line.
std::string assembleSpokenAddresses(std::string_view text);

} // namespace lumora::VoiceTextFormatter
