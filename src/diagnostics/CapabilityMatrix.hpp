#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/ASRRoutingDecision.hpp"
#include "insertion/InsertionDiagnostic.hpp"
#include "platform/text/DateFormats.hpp"
#include "system/FocusedApplication.hpp"

namespace lumora {

// What dictation can do right now, as the diagnostics page shows it: the permissions, the engine the routing picks,
// the recognition locale, whether recognition stays on the device, and the insertion results per application. Built
// afresh from the model at each evaluation; never stored or sent.
struct CapabilityMatrix {
    struct Permissions {
        bool microphone = false;
        bool speech = false; // granted, or not needed by the engine
        bool accessibility = false;
        bool speechRequired = false;

        friend bool operator==(Permissions const&, Permissions const&) = default;
    };

    // The latest recorded insertion in one application.
    struct ApplicationCapability {
        FocusedApplication application;
        InsertionDiagnosticResult lastResult = InsertionDiagnosticResult::unknown;
        Date lastTestedAt;

        // The bundle identifier when there is one, else the name.
        std::string id() const;
        friend bool operator==(ApplicationCapability const&, ApplicationCapability const&) = default;
    };

    // What the matrix is made of: the routing's engine and the model's published facts.
    struct Sources {
        ASRRoutingDecision::Provider provider = ASRRoutingDecision::Provider::unavailable;
        bool microphoneGranted = false;
        bool speechGranted = false;
        bool appleSpeechVerifiedInCurrentSession = false;
        bool accessibilityGranted = false;
        std::string effectiveLocaleIdentifier;
        std::vector<InsertionDiagnostic> insertionDiagnostics;
    };

    Permissions permissions;
    std::string speechProviderName;
    bool speechProviderAvailable = false;
    std::string effectiveLocaleIdentifier;
    bool onDeviceRecognitionAvailable = false;
    std::vector<InsertionDiagnostic> insertionDiagnostics; // the model's, in its order, this application's included

    static CapabilityMatrix make(Sources sources);

    // The speech permission counts only for the system recogniser, where a recognition that worked in this run
    // stands for the grant.
    static bool speechPermissionSatisfied(
        ASRRoutingDecision::Provider provider, bool speechGranted, bool appleSpeechVerifiedInCurrentSession);

    // Among other applications' results, the one of the latest date; the first in list order among equal dates.
    std::optional<InsertionDiagnostic> latestInsertionDiagnostic() const;
    // One per application (by bundle identifier, else by name), its latest result, newest first. Equal dates keep
    // the list's order, so that rows never swap between renders.
    std::vector<ApplicationCapability> applicationCapabilities() const;

    friend bool operator==(CapabilityMatrix const&, CapabilityMatrix const&) = default;
};

} // namespace lumora
