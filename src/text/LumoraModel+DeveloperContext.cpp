// Developer context of the model: spoken references in instructions and the copy sent with backend requests.
// Main actor only; the file is read anew on every call.
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"

#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "runtime/MainExecutor.hpp"
#include "text/DeveloperCloudContext.hpp"
#include "text/DeveloperContextSnapshot.hpp"

namespace lumora {

namespace {

std::optional<DeveloperContextSnapshot> freshDeveloperSnapshot(LumoraModel const& model)
{
    if (!model.dictation().developerContextFile) {
        return std::nullopt;
    }
    return DeveloperContextSnapshot::readCurrent(
        *model.dictation().developerContextFile, model.mainExecutor().clock().now())
        .fresh();
}

std::string ambiguityMessage(std::vector<std::string> const& ambiguities)
{
    std::string joined;
    auto const separator = localizedText("developer.ambiguity.separator", uiLanguageCode());
    for (std::size_t index = 0; index < ambiguities.size(); ++index) {
        joined += (index == 0 ? "" : separator) + ambiguities[index];
    }
    return localizedText("developer.ambiguity.message", uiLanguageCode(), { joined });
}

} // namespace

std::string DictationState::resolveDeveloperReferences(std::string const& in)
{
    model_.mainExecutor().assertCurrent();
    // The resolved instruction goes to the backend with the editor's paths in it, which needs the cloud consent.
    if (!*model_.library().developerMode || !*developerContextEnabled || !*developerCloudContextConsent) {
        return in;
    }
    auto const snapshot = freshDeveloperSnapshot(model_);
    if (!snapshot) {
        return in;
    }
    auto resolved = snapshot->resolveSpokenReferences(in);
    if (!resolved.ambiguities.empty()) {
        commandMessage = ambiguityMessage(resolved.ambiguities);
    }
    return std::move(resolved.text);
}

std::optional<DeveloperCloudContext> DictationState::developerCloudContext() const
{
    model_.mainExecutor().assertCurrent();
    if (!*model_.library().developerMode || !*developerContextEnabled || !*developerCloudContextConsent) {
        return std::nullopt;
    }
    auto const snapshot = freshDeveloperSnapshot(model_);
    return snapshot ? std::optional(DeveloperCloudContext(*snapshot)) : std::nullopt;
}

std::vector<std::string> DictationState::developerSpeechHints() const
{
    model_.mainExecutor().assertCurrent();
    if (!*model_.library().developerMode || !*developerContextEnabled) {
        return {};
    }
    auto const snapshot = freshDeveloperSnapshot(model_);
    return snapshot ? snapshot->speechHints() : std::vector<std::string> {};
}

} // namespace lumora
