/*
 * Decides whether the first-run try-out produced any text; a missing transcript counts as blank.
 */
#include "library/OnboardingFacts.hpp"

#include "platform/text/TextFolding.hpp"

namespace lumora {

bool OnboardingFacts::hasTrialTranscript() const
{
    return trialTranscript && !text::trimmingWhitespaceAndNewlines(*trialTranscript).empty();
}

} // namespace lumora
