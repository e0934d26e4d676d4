#include "text/InsertionStatusMessages.hpp"

#include <string>

namespace lumora {

DictationInsertionStatus makeDictationInsertionStatus(
    TextInsertionResult result, std::optional<FocusedApplication> const& targetApplication)
{
    std::string const name = targetApplication ? targetApplication->name : "l’application cible";
    DictationInsertionStatus status;
    status.targetApplication = targetApplication;
    switch (result) {
    case TextInsertionResult::insertedViaAccessibility:
    case TextInsertionResult::pasted:
        status.outcome = DictationInsertionOutcome::inserted;
        status.message = "Transcription insérée dans " + name;
        status.undoMessage = "Pour annuler l’insertion, utilisez ⌘Z dans " + name + ".";
        break;
    case TextInsertionResult::copiedNeedsAccessibility:
        status.outcome = DictationInsertionOutcome::copiedForManualPaste;
        status.message = "Transcription copiée, mais non insérée dans " + name;
        status.recoveryMessage = "Revenez dans " + name
            + " et utilisez ⌘V. Autorisez l’Accessibilité pour rétablir l’insertion automatique.";
        break;
    case TextInsertionResult::copiedStaleTarget:
        status.outcome = DictationInsertionOutcome::copiedForManualPaste;
        status.message = "Texte copié : vous avez changé de champ pendant la dictée.";
        status.recoveryMessage = "Orvalin n’écrit jamais dans une autre application que celle visée. Cliquez dans "
            + name + ", puis collez avec ⌘V.";
        break;
    case TextInsertionResult::failed:
        status.outcome = DictationInsertionOutcome::failed;
        status.message = "La transcription n’a pas pu être insérée dans " + name;
        status.recoveryMessage = "Le texte reste disponible dans Orvalin. Revenez dans " + name
            + ", puis réessayez ou copiez-le manuellement.";
        break;
    }
    return status;
}

} // namespace lumora
