#pragma once

#include <optional>
#include <string>

#include "diagnostics/ASRRoutingDecision.hpp"

namespace lumora {

// What the first-run flow needs to know of the model to choose its screens.
struct OnboardingFacts {
    std::optional<std::string> accountEmail;
    bool microphoneGranted = false;
    bool accessibilityGranted = false;
    bool localModelInstalled = false;
    bool isInstallingLocalModel = false;
    std::optional<std::string> trialTranscript;
    bool cloudConsent = false;
    bool cloudPolicyBlocked = false;
    // The engine a dictation started now would take: what the flow may say dictates here.
    ASRRoutingDecision routing;

    // A try-out transcript with at least one character besides white space and line breaks.
    bool hasTrialTranscript() const;

    friend bool operator==(OnboardingFacts const&, OnboardingFacts const&) = default;
};

} // namespace lumora
