#pragma once

#include <optional>
#include <string_view>

namespace lumora {

// The engine chosen for one dictation. `requiresCloudConsent` is true only with `unavailable`: consenting to cloud
// transcription would let the dictation run.
struct ASRRoutingDecision {
    enum class Provider { appleSpeech, localParakeet, localWhisper, cloudStreaming, unavailable };

    Provider provider = Provider::unavailable;
    bool requiresCloudConsent = false;

    friend bool operator==(ASRRoutingDecision const&, ASRRoutingDecision const&) = default;
};

// The case name, which is also the engine name written into history entries and usage events.
std::string_view rawValue(ASRRoutingDecision::Provider provider);
// Exactly a case name, case included; any other text gives nothing.
std::optional<ASRRoutingDecision::Provider> asrRoutingProviderFromRaw(std::string_view raw);

} // namespace lumora
