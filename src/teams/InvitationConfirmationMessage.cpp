#include "teams/InvitationConfirmationMessage.hpp"

namespace lumora {

std::string invitationConfirmationMessage(
    std::optional<std::string> const& workspaceName, std::optional<std::string> const& issuer)
{
    std::string message = workspaceName && !workspaceName->empty()
        ? "Voulez-vous rejoindre l’espace « " + *workspaceName + " » ?"
        : "Voulez-vous accepter cette invitation d’équipe ?";
    if (issuer && !issuer->empty())
        message += " Invitation envoyée par " + *issuer + ".";
    return message + " Le dictionnaire et les snippets partagés de cet espace seront ajoutés à votre bibliothèque.";
}

} // namespace lumora
