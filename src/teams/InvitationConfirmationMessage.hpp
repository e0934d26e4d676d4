#pragma once

#include <optional>
#include <string>

namespace lumora {

// The question the join-workspace alert asks: the workspace by name when it has one, who sent the invitation when
// known, and what joining adds to the library; sentences joined by one blank.
std::string invitationConfirmationMessage(
    std::optional<std::string> const& workspaceName, std::optional<std::string> const& issuer);

} // namespace lumora
