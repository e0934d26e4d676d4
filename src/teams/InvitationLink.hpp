#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// What a "lumora://invite" link carries. The workspace name and the inviter are only what the
// link claims: anyone can write a link, so they are never shown as established facts.
struct InvitationLink {
    std::string token; // trimmed, never empty
    std::optional<std::string> workspaceName;
    std::optional<std::string> issuer;

    friend bool operator==(InvitationLink const&, InvitationLink const&) = default;
};

// Scheme "lumora", host "invite", no fragment and a "token" that is not blank; anything else
// gives nothing. The name is the first non-empty of "workspace", "workspace_name", "name"; the
// inviter the first non-empty of "issuer", "invited_by", "from".
std::optional<InvitationLink> parseInvitationLink(std::string_view url);

// The join prompt. A name or inviter comes from the link and is marked as such.
std::string invitationPromptMessage(
    std::optional<std::string> const& workspaceName, std::optional<std::string> const& issuer);

} // namespace lumora
