// Live insertion while recording: the transcript written into the captured field as it grows, replaced in place
// with each partial result, and taken back when a command or a cancel claims the dictation. Main actor only.
#include "app/LumoraModel.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/text/Characters.hpp"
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

bool DictationState::replaceLiveInsertedText(
    std::string const& with, std::string const& replacing, FocusedTextTarget const& in)
{
    model_.mainExecutor().assertCurrent();
    if (model_.insertion().liveInsertionMethod == LiveInsertionMethod::keyboard) {
        return in.retypeInsertedText(with, replacing);
    }
    if (in.replaceInsertedText(with, replacing)) {
        return true;
    }
    if (!liveCaretStillAtStart(in)) {
        return false;
    }
    model_.insertion().liveInsertionMethod = LiveInsertionMethod::keyboard;
    return in.retypeInsertedText(with, replacing);
}

std::string DictationState::heldBeginning(std::string const& text, FocusedTextTarget const& in)
{
    // Holding a beginning means holding every shorter one: a search over the character boundaries reads the
    // field a few times, whatever the length of the text.
    auto const boundaries = text::characterBoundaries(text);
    std::size_t held = 0;
    std::size_t notHeld = boundaries.size();
    while (notHeld - held > 1) {
        auto const middle = held + (notHeld - held) / 2;
        if (in.holdsTextAtCapturedLocation(std::string_view(text).substr(0, boundaries[middle]))) {
            held = middle;
        } else {
            notHeld = middle;
        }
    }
    return text.substr(0, boundaries[held]);
}

bool DictationState::retractLiveInsertion()
{
    model_.mainExecutor().assertCurrent();
    if (model_.insertion().liveInsertedText.empty() || !model_.insertion().focusedTextTarget) {
        return true;
    }
    if (!replaceLiveInsertedText({}, model_.insertion().liveInsertedText, *model_.insertion().focusedTextTarget)) {
        model_.insertion().liveInsertionUnavailable = true;
        return false;
    }
    model_.insertion().liveInsertedText.clear();
    return true;
}

void DictationState::syncLiveInsertion()
{
    model_.mainExecutor().assertCurrent();
    if (pendingDictationDestination || !*model_.insertion().liveInsertionEnabled
        || *model_.insertion().translationEnabled || *commandModeArmed || model_.insertion().liveInsertionUnavailable
        || !model_.insertion().focusedTextTarget || transcript->empty()) {
        return;
    }
    auto const& target = *model_.insertion().focusedTextTarget;
    auto fitted = model_.insertion().fitTextToFocusedField(*transcript, target.context, target.context.application);
    auto& live = model_.insertion().liveInsertedText;
    bool const written = replaceLiveInsertedText(fitted, live, target);
    if (written && target.holdsTextAtCapturedLocation(fitted)) {
        live = std::move(fitted);
        return;
    }
    model_.insertion().liveInsertionUnavailable = true;
    if (written) {
        // The write answered success and the field kept another text: the live text is what it holds, so the
        // end of the dictation writes only what is missing.
        live = target.holdsTextAtCapturedLocation(live) ? live : heldBeginning(fitted, target);
        commandMessage = localizedText("dictation.live.fieldRefusesProgressive", uiLanguageCode());
        return;
    }
    char const* key = model_.insertion().liveInsertedText.empty() ? "dictation.live.fieldRefusesProgressive"
                                                                  : "dictation.live.fieldChanged";
    commandMessage = localizedText(key, uiLanguageCode());
}

} // namespace lumora
