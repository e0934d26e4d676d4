#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// One downloadable file of a Whisper build: where it is, its SHA-256 in hexadecimal, its size in bytes.
struct LocalWhisperArtifact {
    std::string url;
    std::string sha256;
    std::int64_t size = 0; // bytes

    friend bool operator==(LocalWhisperArtifact const&, LocalWhisperArtifact const&) = default;
};

// The signed description of one Whisper build: the runtime executable, its model, the languages it serves. Trusted
// only once LocalWhisperModelManager::verifiedManifest() has checked its signature and every field.
struct LocalWhisperManifest {
    int version = 0;
    std::string modelID;
    std::string variant; // "fast", "balanced" or "accurate"
    std::vector<std::string> locales; // language tags, or "*"
    LocalWhisperArtifact runtime;
    LocalWhisperArtifact model;

    // Whether the build serves a dictation language given as a locale identifier such as "fr-FR".
    bool supports(std::string_view localeIdentifier) const;

    friend bool operator==(LocalWhisperManifest const&, LocalWhisperManifest const&) = default;
};

// The backend's reply and the content of "install.json": the manifest's JSON bytes and their Ed25519 signature, both
// in standard base64.
struct LocalWhisperManifestEnvelope {
    std::string payload;
    std::string signature;

    friend bool operator==(LocalWhisperManifestEnvelope const&, LocalWhisperManifestEnvelope const&) = default;
};

// JSON with the wire's keys; reading throws json::JsonDecodeError for a missing member or a member of another type.
void to_json(nlohmann::json& json, LocalWhisperArtifact const& artifact);
void from_json(nlohmann::json const& json, LocalWhisperArtifact& artifact);
void to_json(nlohmann::json& json, LocalWhisperManifest const& manifest);
void from_json(nlohmann::json const& json, LocalWhisperManifest& manifest);
void to_json(nlohmann::json& json, LocalWhisperManifestEnvelope const& envelope);
void from_json(nlohmann::json const& json, LocalWhisperManifestEnvelope& envelope);

// The scheme of an absolute address, lower-cased; empty when the text has none.
std::string addressScheme(std::string_view address);

} // namespace lumora
