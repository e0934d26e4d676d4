/*
 * Reports the first thing that stands in the way of dictation, in a fixed order of precedence, so
 * a caller sees one blocker at a time even when several apply.
 */
#include <variant>

#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/OnboardingState.hpp"

namespace lumora {

std::optional<DictationBlocker> LumoraModel::dictationBlocker()
{
    using Kind = DictationBlocker::Kind;
    // A recording in progress outranks every check below, even a permission that is missing.
    if (*dictation().isRecording)
        return std::nullopt;
    if (insertion().selectionCommandPreview->has_value())
        return DictationBlocker { Kind::selectionCommand, {} };
    if (!*onboarding().microphoneGranted)
        return DictationBlocker { Kind::microphone, {} };
    if (engines().asrRoutingDecision().provider == ASRRoutingDecision::Provider::unavailable)
        return DictationBlocker { Kind::engine, {} };
    if (auto const* failure = std::get_if<DictationStatus::Failed>(&dictation().dictationStatus->value))
        return DictationBlocker::failed(failure->message);
    // Checked last, so a failed dictation's message hides a missing accessibility permission.
    if (!*onboarding().accessibilityGranted)
        return DictationBlocker { Kind::accessibility, {} };
    return std::nullopt;
}

} // namespace lumora
