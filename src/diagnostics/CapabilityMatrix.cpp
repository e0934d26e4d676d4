#include "diagnostics/CapabilityMatrix.hpp"

#include <algorithm>
#include <unordered_map>

#include "diagnostics/DiagnosticsView.hpp"

namespace lumora {
namespace {

using Provider = ASRRoutingDecision::Provider;

bool recognisesOnDevice(Provider provider)
{
    return provider == Provider::appleSpeech || provider == Provider::localParakeet
        || provider == Provider::localWhisper;
}

// A bundle identifier and a bare name never share a key, even when they read alike.
std::string applicationKey(FocusedApplication const& application)
{
    return application.bundleIdentifier ? "b:" + *application.bundleIdentifier : "n:" + application.name;
}

} // namespace

std::string CapabilityMatrix::ApplicationCapability::id() const
{
    return application.bundleIdentifier.value_or(application.name);
}

bool CapabilityMatrix::speechPermissionSatisfied(
    Provider provider, bool speechGranted, bool appleSpeechVerifiedInCurrentSession)
{
    return provider != Provider::appleSpeech || speechGranted || appleSpeechVerifiedInCurrentSession;
}

CapabilityMatrix CapabilityMatrix::make(Sources sources)
{
    CapabilityMatrix matrix;
    matrix.permissions = { sources.microphoneGranted,
        speechPermissionSatisfied(sources.provider, sources.speechGranted, sources.appleSpeechVerifiedInCurrentSession),
        sources.accessibilityGranted, sources.provider == Provider::appleSpeech };
    matrix.speechProviderName = DiagnosticsView::providerLabel(sources.provider);
    matrix.speechProviderAvailable = sources.provider != Provider::unavailable;
    matrix.effectiveLocaleIdentifier = std::move(sources.effectiveLocaleIdentifier);
    matrix.onDeviceRecognitionAvailable = recognisesOnDevice(sources.provider);
    matrix.insertionDiagnostics = std::move(sources.insertionDiagnostics);
    return matrix;
}

std::optional<InsertionDiagnostic> CapabilityMatrix::latestInsertionDiagnostic() const
{
    std::optional<InsertionDiagnostic> latest;
    for (auto const& diagnostic : insertionDiagnostics) {
        if (!InsertionDiagnostic::isExternalApplication(
                diagnostic.application.name, diagnostic.application.bundleIdentifier)) {
            continue;
        }
        if (!latest || diagnostic.date > latest->date) {
            latest = diagnostic;
        }
    }
    return latest;
}

std::vector<CapabilityMatrix::ApplicationCapability> CapabilityMatrix::applicationCapabilities() const
{
    std::vector<ApplicationCapability> kept;
    std::unordered_map<std::string, std::size_t> indexOfKey;
    for (auto const& diagnostic : insertionDiagnostics) {
        auto const& application = diagnostic.application;
        if (!InsertionDiagnostic::isExternalApplication(application.name, application.bundleIdentifier)) {
            continue;
        }
        ApplicationCapability capability { application, diagnostic.result, diagnostic.date };
        auto const [found, inserted] = indexOfKey.try_emplace(applicationKey(application), kept.size());
        if (inserted) {
            kept.push_back(std::move(capability));
        } else if (kept[found->second].lastTestedAt < diagnostic.date) {
            kept[found->second] = std::move(capability);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
        [](ApplicationCapability const& a, ApplicationCapability const& b) { return a.lastTestedAt > b.lastTestedAt; });
    return kept;
}

} // namespace lumora
