#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/text/UUID.hpp"
#include "teams/TeamAuditEvent.hpp"

namespace lumora::team {

inline constexpr std::size_t shownAuditEventCount = 20;

// What a member's cost-centre field shows: the text typed on this page, else the stored one, else nothing.
std::string shownCostCenter(
    std::map<UUID, std::string> const& typed, UUID const& userID, std::optional<std::string> const& stored);
// The actor's and the target's e-mail, those present, joined by an arrow.
std::string auditParties(TeamAuditEvent const& event);
// The first 20 events, in the list's order.
std::span<TeamAuditEvent const> shownAuditEvents(std::vector<TeamAuditEvent> const& events);

} // namespace lumora::team
