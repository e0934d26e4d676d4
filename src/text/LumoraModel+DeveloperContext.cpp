// Developer context of the model: spoken references in instructions and the copy sent with backend requests.
// Main actor only; the file is read anew on every call.
#include "app/LumoraModel.hpp"

#include "library/LibraryState.hpp"
#include "runtime/MainExecutor.hpp"
#include "text/DeveloperCloudContext.hpp"
#include "text/DeveloperContextSnapshot.hpp"

namespace lumora {

namespace {

std::optional<DeveloperContextSnapshot> freshDeveloperSnapshot(LumoraModel const& model)
{
    if (!model.developerContextFile) {
        return std::nullopt;
    }
    return DeveloperContextSnapshot::readCurrent(*model.developerContextFile, model.mainExecutor().clock().now())
        .fresh();
}

std::string ambiguityMessage(std::vector<std::string> const& ambiguities)
{
    std::string message = "Référence ambiguë : ";
    for (std::size_t index = 0; index < ambiguities.size(); ++index) {
        message += (index == 0 ? "" : " ; ") + ambiguities[index];
    }
    return message + ". Précisez le chemin ou le symbole.";
}

} // namespace

std::string LumoraModel::resolveDeveloperReferences(std::string const& in)
{
    mainExecutor().assertCurrent();
    // The resolved instruction goes to the backend with the editor's paths in it, which needs the cloud consent.
    if (!*library().developerMode || !*developerContextEnabled || !*developerCloudContextConsent) {
        return in;
    }
    auto const snapshot = freshDeveloperSnapshot(*this);
    if (!snapshot) {
        return in;
    }
    auto resolved = snapshot->resolveSpokenReferences(in);
    if (!resolved.ambiguities.empty()) {
        commandMessage = ambiguityMessage(resolved.ambiguities);
    }
    return std::move(resolved.text);
}

std::optional<DeveloperCloudContext> LumoraModel::developerCloudContext() const
{
    mainExecutor().assertCurrent();
    if (!*library().developerMode || !*developerContextEnabled || !*developerCloudContextConsent) {
        return std::nullopt;
    }
    auto const snapshot = freshDeveloperSnapshot(*this);
    return snapshot ? std::optional(DeveloperCloudContext(*snapshot)) : std::nullopt;
}

std::vector<std::string> LumoraModel::developerSpeechHints() const
{
    mainExecutor().assertCurrent();
    if (!*library().developerMode || !*developerContextEnabled) {
        return {};
    }
    auto const snapshot = freshDeveloperSnapshot(*this);
    return snapshot ? snapshot->speechHints() : std::vector<std::string> {};
}

} // namespace lumora
