#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

typedef struct evp_pkey_st EVP_PKEY;

namespace lumora::test {

// The backend's half of the signed Whisper manifest: an Ed25519 key pair made with OpenSSL when built, and envelopes
// of manifests signed with it.
class WhisperManifestSigner {
public:
    WhisperManifestSigner();

    // The 32 raw bytes of the public key, as the bundle's "ASRModelPublicKey" holds them once decoded.
    std::string const& publicKey() const { return publicKey_; }
    std::string sign(std::string const& payload) const;
    // {"payload": base64 of `payload`, "signature": base64 of its signature}.
    std::string envelope(std::string const& payload) const;
    std::string envelope(nlohmann::json const& manifest) const { return envelope(manifest.dump()); }

private:
    std::shared_ptr<EVP_PKEY> key_;
    std::string publicKey_;
};

} // namespace lumora::test
