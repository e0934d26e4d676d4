/*
 * Builds the join question from localized parts, treating an empty name or issuer like an absent
 * one.
 */
#include "teams/InvitationConfirmationMessage.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

std::string invitationConfirmationMessage(
    std::optional<std::string> const& workspaceName, std::optional<std::string> const& issuer)
{
    auto const language = uiLanguageCode();
    std::string message = workspaceName && !workspaceName->empty()
        ? localizedText("team.join.question.named", language, { *workspaceName })
        : localizedText("team.join.question", language);
    if (issuer && !issuer->empty())
        message += localizedText("team.join.issuer", language, { *issuer });
    // The parts are appended with no separator, so the blanks between them must come from the
    // catalog texts.
    return message + localizedText("team.join.shared", language);
}

} // namespace lumora
