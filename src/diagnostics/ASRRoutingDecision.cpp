#include "diagnostics/ASRRoutingDecision.hpp"

#include <array>
#include <utility>

namespace lumora {
namespace {

using Provider = ASRRoutingDecision::Provider;

constexpr std::array<std::pair<Provider, std::string_view>, 5> providerNames { {
    { Provider::appleSpeech, "appleSpeech" },
    { Provider::localParakeet, "localParakeet" },
    { Provider::localWhisper, "localWhisper" },
    { Provider::cloudStreaming, "cloudStreaming" },
    { Provider::unavailable, "unavailable" },
} };

} // namespace

std::string_view rawValue(ASRRoutingDecision::Provider provider)
{
    for (auto const& [value, name] : providerNames) {
        if (value == provider) {
            return name;
        }
    }
    return {};
}

std::optional<ASRRoutingDecision::Provider> asrRoutingProviderFromRaw(std::string_view raw)
{
    for (auto const& [value, name] : providerNames) {
        if (name == raw) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace lumora
