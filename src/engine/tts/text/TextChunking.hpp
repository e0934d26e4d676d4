#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// A set of characters (extended grapheme clusters), searchable by a piece of a text.
using BreakCharacterSet = std::set<std::string, std::less<>>;

// "," "." ";" ":" "!" "?" "…" and "—": where a synthesis chunk may end after. Built once, shared read-only.
BreakCharacterSet const& synthesisBreakCharacters();
// The same set under the name the PocketTTS and StyleTTS2 front ends know it by.
inline BreakCharacterSet const& defaultChunkBreakCharacters() { return synthesisBreakCharacters(); }

// "AI" and "US": words the English front ends speak letter by letter whenever the letters' entries exist.
std::set<std::string, std::less<>> const& letterNameOverrideWords();

// The text cut into chunks of at most `maxLength` characters, in order, each trimmed of whitespace and newlines and
// none empty. A cut falls after the rightmost whitespace or break character of a window (never at its first
// character), else at the window's end. A `maxLength` below 1 is taken as 1. Never fails.
std::vector<std::string> chunkTextForSynthesis(
    std::string_view text, std::int64_t maxLength, BreakCharacterSet const& breakCharacters);

} // namespace velquor
