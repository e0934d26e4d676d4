/*
 * Sorts its own copy of the members and numbers them from 1. Equal counts still get different
 * ranks: 5, 5 and 3 dictations give 1, 2 and 3.
 */
#include "teams/TeamUsageRanking.hpp"

#include "platform/text/TextFolding.hpp"

#include <algorithm>

namespace lumora {

std::vector<TeamUsageRanking::Entry> TeamUsageRanking::rank(
    std::vector<TeamUsageSummary::Member> members, std::optional<std::string> const& currentEmail)
{
    std::ranges::stable_sort(members, [](auto const& a, auto const& b) {
        if (a.dictations != b.dictations) {
            return a.dictations > b.dictations;
        }
        return a.userID.uuidString() < b.userID.uuidString();
    });
    auto const current = currentEmail ? std::optional(text::lowercased(*currentEmail)) : std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(members.size());
    for (auto& member : members) {
        // Compared before the member is moved into its entry. Without a current e-mail, or for a
        // member without one, the mark stays false.
        bool const isCurrent = current && member.email && text::lowercased(*member.email) == *current;
        entries.push_back({ static_cast<std::int64_t>(entries.size() + 1), std::move(member), isCurrent });
    }
    return entries;
}

} // namespace lumora
