/*
 * Turns a role code into display text in two stages: an exact, case-sensitive lookup among the
 * codes that have a catalog key, then a fallback that builds a label from the code itself.
 */
#include "ui/pages/team/TeamRoleLabel.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/text/TextFolding.hpp"
#include "ui/components/ComponentText.hpp"

namespace lumora {
namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray continuation byte).
std::size_t sequenceLength(unsigned char lead)
{
    // Tested from the highest threshold down, because a lead of 0xF0 would also pass the two lower
    // tests.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Word by word: the first character upper-cased, the rest lower-cased, in no particular language.
std::string capitalizedWords(std::string_view text)
{
    std::string out;
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] == ' ') {
            out += ' ';
            ++index;
            continue;
        }
        auto end = text.find(' ', index);
        if (end == std::string_view::npos)
            end = text.size();
        auto const word = text.substr(index, end - index);
        // The word holds at least one byte here, so word[0] is in range. The minimum covers a
        // sequence cut short: a lone 0xC3 asks for 2 bytes and gets 1, which leaves an empty
        // remainder.
        auto const first = std::min(sequenceLength(static_cast<unsigned char>(word[0])), word.size());
        out += text::uppercased(word.substr(0, first));
        out += text::lowercased(word.substr(first));
        index = end;
    }
    return out;
}

} // namespace

std::string teamRoleLabel(std::string_view role)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> known { {
        { "owner", "team.role.owner" },
        { "admin", "team.role.admin" },
        { "it_admin", "team.role.itAdmin" },
        { "member", "team.role.member" },
    } };
    for (auto const& [code, key] : known) {
        if (role == code)
            return componentText(key);
    }
    // "billing_manager" becomes "billing manager", then "Billing Manager"; "OWNER" misses the
    // table and comes out as "Owner", without the catalog.
    std::string spaced(role);
    for (auto& character : spaced) {
        if (character == '_')
            character = ' ';
    }
    return capitalizedWords(spaced);
}

} // namespace lumora
