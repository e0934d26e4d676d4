/*
 * Turns the result of a text insertion into the status shown to the user, in the current interface
 * language. The result selects the outcome and the catalog keys, and the target's name is filled
 * into the messages that take one.
 */
#include "text/InsertionStatusMessages.hpp"

#include <string>

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

DictationInsertionStatus makeDictationInsertionStatus(
    TextInsertionResult result, std::optional<FocusedApplication> const& targetApplication)
{
    auto const language = uiLanguageCode();
    auto const text
        = [&](std::string_view key, std::string const& name) { return localizedText(key, language, { name }); };
    // Without a known target a general localized phrase takes the place of the name, so the
    // messages still read as whole sentences.
    std::string const name
        = targetApplication ? targetApplication->name : localizedText("insertion.status.targetApplication", language);
    DictationInsertionStatus status;
    status.targetApplication = targetApplication;
    // There is no default branch: a value that matches no case would leave the outcome and
    // messages as the status type initializes them.
    switch (result) {
    // Both ways of inserting give the same status, and only they set an undo message. The other
    // cases set a recovery message instead.
    case TextInsertionResult::insertedViaAccessibility:
    case TextInsertionResult::pasted:
        status.outcome = DictationInsertionOutcome::inserted;
        status.message = text("insertion.status.inserted", name);
        status.undoMessage = text("insertion.status.insertedUndo", name);
        break;
    case TextInsertionResult::copiedNeedsAccessibility:
        status.outcome = DictationInsertionOutcome::copiedForManualPaste;
        status.message = text("insertion.status.copiedNeedsAccessibility", name);
        status.recoveryMessage = text("insertion.status.copiedNeedsAccessibilityRecovery", name);
        break;
    case TextInsertionResult::copiedStaleTarget:
        status.outcome = DictationInsertionOutcome::copiedForManualPaste;
        // This message is fetched without a name; only its recovery text names the target.
        status.message = localizedText("insertion.status.copiedStaleTarget", language);
        status.recoveryMessage = text("insertion.status.copiedStaleTargetRecovery", name);
        break;
    case TextInsertionResult::failed:
        status.outcome = DictationInsertionOutcome::failed;
        status.message = text("insertion.status.failed", name);
        status.recoveryMessage = text("insertion.status.failedRecovery", name);
        break;
    }
    return status;
}

} // namespace lumora
