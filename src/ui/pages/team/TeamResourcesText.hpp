#pragma once

#include <string>

#include "teams/TeamDictionaryEntry.hpp"

namespace lumora::team {

// "auto" (exactly) reads as every language; any other code as it is.
std::string languageLabel(std::string const& code);
// The pronunciation, when there is one, then the language, joined by a middle dot.
std::string termCaption(TeamDictionaryEntry const& entry);

} // namespace lumora::team
