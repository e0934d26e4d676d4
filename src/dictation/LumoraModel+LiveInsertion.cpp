// Live insertion while recording: the transcript written into the captured field as it grows, replaced in place
// with each partial result, and taken back when a command or a cancel claims the dictation. Main actor only.
#include "app/LumoraModel.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"

namespace lumora {

namespace {

// The Accessibility write failed without moving anything: the field took no text, and typing can take over.
bool liveCaretStillAtStart(FocusedTextTarget const& target)
{
    auto const& captured = target.context.selectionRange;
    if (captured.length != 0 || !target.isStillFocused()) {
        return false;
    }
    return target.selectedTextRange() == accessibility::Range { captured.location, 0 };
}

} // namespace

bool LumoraModel::replaceLiveInsertedText(
    std::string const& with, std::string const& replacing, FocusedTextTarget const& in)
{
    mainExecutor().assertCurrent();
    if (liveInsertionMethod == LiveInsertionMethod::keyboard) {
        return in.retypeInsertedText(with, replacing);
    }
    if (in.replaceInsertedText(with, replacing)) {
        return true;
    }
    if (!liveCaretStillAtStart(in)) {
        return false;
    }
    liveInsertionMethod = LiveInsertionMethod::keyboard;
    return in.retypeInsertedText(with, replacing);
}

bool LumoraModel::retractLiveInsertion()
{
    mainExecutor().assertCurrent();
    if (liveInsertedText.empty() || !focusedTextTarget) {
        return true;
    }
    if (!replaceLiveInsertedText({}, liveInsertedText, *focusedTextTarget)) {
        liveInsertionUnavailable = true;
        return false;
    }
    liveInsertedText.clear();
    return true;
}

void LumoraModel::syncLiveInsertion()
{
    mainExecutor().assertCurrent();
    if (pendingDictationDestination || !*liveInsertionEnabled || *translationEnabled || *commandModeArmed
        || liveInsertionUnavailable || !focusedTextTarget || transcript->empty()) {
        return;
    }
    auto const& target = *focusedTextTarget;
    auto fitted = fitTextToFocusedField(*transcript, target.context, target.context.application);
    if (replaceLiveInsertedText(fitted, liveInsertedText, target)) {
        liveInsertedText = std::move(fitted);
        return;
    }
    liveInsertionUnavailable = true;
    commandMessage = liveInsertedText.empty()
        ? std::string("Ce champ ne permet pas l’écriture progressive. Orvalin insérera le texte complet à la fin.")
        : std::string("Le champ a changé pendant la dictée. Orvalin conserve le texte déjà écrit sans toucher au "
                      "nouveau focus.");
}

} // namespace lumora
