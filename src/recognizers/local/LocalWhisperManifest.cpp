/*
 * Decides which dictation languages a Whisper build serves, extracts an address's scheme, and
 * converts manifests to and from JSON. An envelope carries the manifest as an encoded string, so
 * reading one does not read the manifest inside: its payload has to be decoded and parsed
 * separately. Reading a manifest in turn reads its two artifacts through their own overload.
 */
#include "recognizers/local/LocalWhisperManifest.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/json/JsonFields.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

// Builds whose two-language list stands for every language the model knows.
constexpr std::array multilingualModels { "whisper.cpp-1.9.1-ggml-base", "whisper.cpp-1.9.1-ggml-small",
    "whisper.cpp-1.9.1-ggml-medium" };

// Returns the first non-empty piece between hyphens, lower-cased: "fr-FR" gives "fr" and "-en"
// gives "en". Without such a piece, as for "" or "-", the whole text comes back. An underscore
// does not split.
std::string manifestPrimaryLanguage(std::string_view localeIdentifier)
{
    std::size_t start = 0;
    while (start <= localeIdentifier.size()) {
        auto const end = std::min(localeIdentifier.find('-', start), localeIdentifier.size());
        if (end > start) {
            return text::lowercased(localeIdentifier.substr(start, end - start));
        }
        start = end + 1;
    }
    return text::lowercased(localeIdentifier);
}

} // namespace

bool LocalWhisperManifest::supports(std::string_view localeIdentifier) const
{
    std::set<std::string> served;
    for (auto const& locale : locales) {
        served.insert(text::lowercased(locale));
    }
    // A listed "fr" serves "fr-CA" through the primary language, but a listed "fr-CA" does not
    // serve "fr-FR": neither "fr" nor "fr-fr" is in the set.
    if (served.contains("*") || served.contains(manifestPrimaryLanguage(localeIdentifier))
        || served.contains(text::lowercased(localeIdentifier))) {
        return true;
    }
    // Comparing sets makes order, case and duplicates irrelevant, but one language more or less
    // defeats the rule. With the base model and the list "fr", "en", a request for "de-DE" is
    // accepted.
    return served == std::set<std::string> { "fr", "en" }
    && std::find(multilingualModels.begin(), multilingualModels.end(), modelID) != multilingualModels.end();
}

std::string addressScheme(std::string_view address)
{
    auto const colon = address.find(':');
    // The colon test comes first, so address[0] is never read from an empty text. A scheme has to
    // start with a letter.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(address[0]))) {
        return {};
    }
    std::string scheme;
    for (auto const c : address.substr(0, colon)) {
        // The character functions need a non-negative value; a plain char above 127 may be
        // negative.
        auto const byte = static_cast<unsigned char>(c);
        // Another character before the colon means it does not end a scheme: "HTTPS:" gives
        // "https", while "a/b:c" gives an empty text.
        if (!std::isalnum(byte) && c != '+' && c != '-' && c != '.') {
            return {};
        }
        scheme.push_back(static_cast<char>(std::tolower(byte)));
    }
    return scheme;
}

void to_json(nlohmann::json& value, LocalWhisperArtifact const& artifact)
{
    value = { { "url", artifact.url }, { "sha256", artifact.sha256 }, { "size", artifact.size } };
}

void from_json(nlohmann::json const& value, LocalWhisperArtifact& artifact)
{
    artifact.url = json::requiredField<std::string>(value, "url");
    artifact.sha256 = json::requiredField<std::string>(value, "sha256");
    artifact.size = json::requiredField<std::int64_t>(value, "size");
}

void to_json(nlohmann::json& value, LocalWhisperManifest const& manifest)
{
    value = { { "version", manifest.version }, { "model_id", manifest.modelID }, { "variant", manifest.variant },
        { "locales", manifest.locales }, { "runtime", manifest.runtime }, { "model", manifest.model } };
}

// Fields are assigned one after another, so a throw halfway leaves the earlier ones changed; drop
// the object after a failure.
void from_json(nlohmann::json const& value, LocalWhisperManifest& manifest)
{
    manifest.version = json::requiredField<int>(value, "version");
    manifest.modelID = json::requiredField<std::string>(value, "model_id");
    manifest.variant = json::requiredField<std::string>(value, "variant");
    manifest.locales = json::requiredField<std::vector<std::string>>(value, "locales");
    manifest.runtime = json::requiredField<LocalWhisperArtifact>(value, "runtime");
    manifest.model = json::requiredField<LocalWhisperArtifact>(value, "model");
}

void to_json(nlohmann::json& value, LocalWhisperManifestEnvelope const& envelope)
{
    value = { { "payload", envelope.payload }, { "signature", envelope.signature } };
}

void from_json(nlohmann::json const& value, LocalWhisperManifestEnvelope& envelope)
{
    envelope.payload = json::requiredField<std::string>(value, "payload");
    envelope.signature = json::requiredField<std::string>(value, "signature");
}

} // namespace lumora
