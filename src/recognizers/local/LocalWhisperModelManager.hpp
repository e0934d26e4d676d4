#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "diagnostics/LocalWhisperModelVariant.hpp"
#include "platform/net/HttpClient.hpp"
#include "recognizers/local/LocalWhisperManifest.hpp"
#include "runtime/Task.hpp"

namespace lumora {

class Executor;

// The on-disk installation of the local Whisper runtime and its model under the root folder ("current", with
// "previous" only during a promotion and "staging-" folders during downloads): installs the build a signed manifest
// describes, and answers whether a complete, untampered installation serves a language and a variant. Its fields
// never change after construction and it holds no lock: look-ups may run from any thread at once; installs must not
// overlap, and install and removal are the model's, on the main actor.
class LocalWhisperModelManager {
public:
    // What the file system says about one regular file; a file replaced, rewritten, moved over, touched or whose
    // permissions changed gets another identity.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0; // bytes
        std::int64_t modificationSeconds = 0;
        std::int64_t modificationNanoseconds = 0;
        std::int64_t changeSeconds = 0;
        std::int64_t changeNanoseconds = 0;

        // Of the file itself, never of a link's target; nothing for anything but a regular file.
        static std::optional<FileIdentity> of(std::filesystem::path const& path);
        friend bool operator==(FileIdentity const&, FileIdentity const&) = default;
    };

    // A verified installation, and the identities its files had when it was verified.
    struct Installation {
        LocalWhisperManifest manifest;
        std::filesystem::path runtimeURL; // "lumora-whisper" in "current"
        std::filesystem::path modelURL; // "model.bin" in "current"
        FileIdentity runtimeIdentity;
        FileIdentity modelIdentity;
        friend bool operator==(Installation const&, Installation const&) = default;
    };

    // Each provider is asked afresh whenever its value is needed.
    struct Providers {
        std::function<std::optional<std::string>()> publicKey; // 32 raw bytes of an Ed25519 key
        std::function<std::optional<std::string>()> backendURL; // a validated backend base address
        std::function<std::optional<std::string>()> runtimeTeamID;
    };

    static constexpr std::int64_t maximumRuntimeBytes = 150'000'000;
    static constexpr std::int64_t maximumModelBytes = 2'000'000'000;

    // Installs through `session`, doing its network and file work on `background` and finishing on `home`.
    LocalWhisperModelManager(std::filesystem::path rootURL, net::HttpClient session, Providers providers,
        Executor& home, Executor& background);
    // A manager without services: no key, so an install throws LocalWhisperError(invalidManifest) and look-ups
    // find nothing; removal works.
    explicit LocalWhisperModelManager(std::filesystem::path rootURL);
    virtual ~LocalWhisperModelManager() = default;

    std::filesystem::path const& root() const { return root_; }
    std::filesystem::path currentFolder() const { return root_ / "current"; }

    // Fetches the signed manifest for the variant, downloads and checks both files into a staging folder and promotes
    // it to "current", keeping the replaced installation until the new one passes the check (the full check, with the
    // digests taken during the downloads for files unchanged since). Throws
    // LocalWhisperError (invalidManifest, invalidSignature, downloadFailed, insecureURL, invalidArtifact),
    // net::HttpError for a transport failure, files::FileError. A failure leaves "current" as it was and no
    // staging folder. Cancelling stops a download and cleans up the same way.
    virtual Task<Installation> install(std::string localeIdentifier, LocalWhisperModelVariant variant);

    // The full check of "current": the envelope verifies again, the files match size and digest, the runtime is
    // trusted. Reads both files whole: call it off the main actor. Never throws.
    std::optional<Installation> installation(std::string_view localeIdentifier, LocalWhisperModelVariant variant) const;
    // The quick re-check of an installation verified earlier: the files' identities and the runtime's trust, no read.
    bool isStillValid(Installation const& installation) const;
    // Deletes "current" under the root when it exists; throws FileError when it cannot.
    virtual void removeInstallation();

    // The manifest of an envelope once its signature and every field have passed. Throws LocalWhisperError:
    // invalidManifest (not base64, a bad key, not a manifest, a field out of its rule), invalidSignature.
    static LocalWhisperManifest verifiedManifest(
        std::string_view payload, std::string_view signature, std::string_view publicKey);

    // No code signing exists here: a runtime is trusted when the team identifier is ten upper-case letters or digits
    // and the file is a regular file (no link) owned by this user and writable by nobody else. Trust in its bytes is
    // the signed manifest's digest, checked by the full check.
    static bool hasValidRuntimeSignature(
        std::filesystem::path const& runtime, std::optional<std::string> const& teamIdentifier);
    // Lower-case hexadecimal SHA-256 of a file, read in 1 MiB chunks. Throws files::FileError.
    static std::string sha256Hex(std::filesystem::path const& file);

private:
    struct Fetched;
    struct Downloaded;
    Task<Fetched> fetchManifest(std::string localeIdentifier, LocalWhisperModelVariant variant) const;
    Installation installFetched(Fetched const& fetched, std::string const& localeIdentifier,
        LocalWhisperModelVariant variant, std::stop_token stop) const;
    void download(
        LocalWhisperArtifact const& artifact, std::filesystem::path const& destination, std::stop_token stop) const;
    Installation promoteChecked(std::filesystem::path const& staging, std::string const& localeIdentifier,
        LocalWhisperModelVariant variant, Downloaded const& downloaded) const;
    // The full check; with `downloaded`, the files must be those the install wrote, and are not read again.
    std::optional<Installation> lookUp(
        std::string_view localeIdentifier, LocalWhisperModelVariant variant, Downloaded const* downloaded) const;

    std::filesystem::path root_;
    std::optional<net::HttpClient> session_;
    Providers providers_;
    Executor* home_ = nullptr;
    Executor* background_ = nullptr;
};

} // namespace lumora
