#include "system/GlobalShortcutError.hpp"

#include <string>

namespace lumora {
namespace {

std::string describeShortcutError(GlobalShortcutError::Kind kind, std::int32_t status)
{
    switch (kind) {
    case GlobalShortcutError::Kind::registrationFailed:
        return "Impossible d’enregistrer le raccourci (erreur système " + std::to_string(status) + ").";
    case GlobalShortcutError::Kind::modifierRequired:
        return "Sélectionnez au moins un modificateur.";
    case GlobalShortcutError::Kind::conflict:
        return "Ce raccourci est déjà utilisé par le bureau ou une autre application.";
    case GlobalShortcutError::Kind::alreadyBound:
        return "Cette combinaison est déjà liée à une autre action de Orvalin.";
    case GlobalShortcutError::Kind::limitReached:
        return "Quatre combinaisons maximum par action.";
    }
    return {};
}

} // namespace

GlobalShortcutError::GlobalShortcutError(Kind kind, std::int32_t status)
    : std::runtime_error(describeShortcutError(kind, status))
    , kind_(kind)
    , status_(status)
{
}

} // namespace lumora
