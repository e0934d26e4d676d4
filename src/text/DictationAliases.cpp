/*
 * Merges the user's aliases with the shared pronunciations, comparing spoken forms by a trimmed
 * and folded key but storing them as they were written.
 */
#include "text/DictationAliases.hpp"

#include <set>

#include "platform/text/TextFolding.hpp"

namespace lumora {

namespace {

std::string spokenKey(std::string const& spokenForm)
{
    // " Café " and "cafe" give the same key.
    return text::foldCaseAndDiacritics(text::trimmingWhitespaceAndNewlines(spokenForm));
}

} // namespace

std::map<std::string, std::string> dictationAliases(
    std::map<std::string, std::string> const& personal, std::vector<TeamDictionaryEntry> const& shared)
{
    std::set<std::string, std::less<>> personalKeys;
    for (auto const& [spoken, term] : personal) {
        personalKeys.insert(spokenKey(spoken));
    }
    auto aliases = personal;
    for (auto const& entry : shared) {
        // Just the personal keys block an entry; two shared pronunciations that differ in case
        // both stay.
        if (entry.pronunciation && !personalKeys.contains(spokenKey(*entry.pronunciation))) {
            aliases.insert_or_assign(*entry.pronunciation, entry.term);
        }
    }
    return aliases;
}

} // namespace lumora
