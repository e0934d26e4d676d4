/*
 * Reads an invitation link into its token and optional names, and words the prompt shown for it.
 * Parsing gives nothing unless the link's form and its token both pass, whereas a missing name or
 * issuer only shortens the prompt.
 */
#include "teams/InvitationLink.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include "account/detail/URLParts.hpp"
#include "platform/text/TextFolding.hpp"

#include <initializer_list>

namespace lumora {
namespace {

// The order of `names` is the priority, and an empty value falls through to the next:
// "workspace=&name=Design" gives "Design".
std::optional<std::string> firstNonEmpty(detail::URLParts const& parts, std::initializer_list<std::string_view> names)
{
    for (auto name : names) {
        if (auto value = parts.firstQueryValue(name); value && !value->empty()) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<InvitationLink> parseInvitationLink(std::string_view url)
{
    auto parts = detail::URLParts::parse(url);
    if (!parts || parts->scheme != "lumora" || parts->host != "invite" || parts->fragment) {
        return std::nullopt;
    }
    auto token = parts->firstQueryValue("token");
    if (!token) {
        return std::nullopt;
    }
    // Trimming comes before the emptiness test, so a token made only of blanks is refused.
    auto trimmedToken = text::trimmingWhitespaceAndNewlines(*token);
    if (trimmedToken.empty()) {
        return std::nullopt;
    }
    return InvitationLink { std::move(trimmedToken), firstNonEmpty(*parts, { "workspace", "workspace_name", "name" }),
        firstNonEmpty(*parts, { "issuer", "invited_by", "from" }) };
}

std::string invitationPromptMessage(
    std::optional<std::string> const& workspaceName, std::optional<std::string> const& issuer)
{
    auto const language = uiLanguageCode();
    std::string message = workspaceName && !workspaceName->empty()
        ? localizedText("team.invitation.link.joinNamed", language, { *workspaceName })
        : localizedText("team.invitation.link.accept", language);
    // An empty issuer adds no sentence; the closing sentence is added in either case.
    if (issuer && !issuer->empty()) {
        message += localizedText("team.invitation.link.sentBy", language, { *issuer });
    }
    message += localizedText("team.invitation.link.adds", language);
    return message;
}

} // namespace lumora
