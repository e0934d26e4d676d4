#pragma once

// The spoken forms a dictation replaces: the user's own aliases together with the workspace's pronunciations.

#include <map>
#include <string>
#include <vector>

#include "teams/TeamDictionaryEntry.hpp"

namespace lumora {

// Every shared entry with a pronunciation adds it as a spoken form of its term (a later entry replaces an earlier
// one with the same pronunciation). The user's own alias wins over a shared pronunciation that is the same
// spoken form, compared as the replacement compares them (case and diacritics ignored): it is what the user
// chose, or confirmed from their own corrections, for their own dictation.
std::map<std::string, std::string> dictationAliases(
    std::map<std::string, std::string> const& personal, std::vector<TeamDictionaryEntry> const& shared);

} // namespace lumora
