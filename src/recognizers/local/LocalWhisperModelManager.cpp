/*
 * Downloads, checks and installs a Whisper runtime with its model, and finds the installation
 * again later. install() fetches a signed manifest, streams both files into a staging folder while
 * hashing them, then swaps that folder in for the current one, restoring the old one if the final
 * check fails. installation() runs the same check, but hashes the files again because it has no
 * fresh download to compare with. The folders on disk are the shared state, and one install may
 * run at a time.
 */
#include "recognizers/local/LocalWhisperModelManager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <regex>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto/Base64.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/Ed25519PublicKey.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/text/UUID.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/Executor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

using InstallErrorKind = LocalWhisperError::Kind;
namespace fs = std::filesystem;

constexpr std::size_t digestChunkBytes = 1'048'576;
// The staging and the current folder use the same three names, so an installation is moved as a
// whole folder.
constexpr char const* runtimeFileName = "lumora-whisper";
constexpr char const* modelFileName = "model.bin";
constexpr char const* envelopeFileName = "install.json";

[[noreturn]] void fail(InstallErrorKind kind) { throw LocalWhisperError(kind); }

// Goes through the variant's JSON form; the request's query and the comparisons with the
// manifest's variant use this one spelling.
std::string variantText(LocalWhisperModelVariant variant) { return nlohmann::json(variant).get<std::string>(); }

// SHA-256 has 32 bytes, so 64 hexadecimal digits. Both cases pass here, which is why sameDigest()
// folds the published digest.
bool isHexDigest(std::string const& digest)
{
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    });
}

// The first digest must already be lower-case; just the published one is folded. Sizes are
// compared first because std::equal would otherwise read past a shorter second text.
bool sameDigest(std::string const& lowerHex, std::string const& published)
{
    return lowerHex.size() == published.size()
        && std::equal(lowerHex.begin(), lowerHex.end(), published.begin(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Runs after the signature check, so even a signed manifest must keep these limits. The locales
// are not checked here: an empty list passes, but supports() then refuses every language.
void checkFields(LocalWhisperManifest const& manifest)
{
    auto const isVariant
        = manifest.variant == "fast" || manifest.variant == "balanced" || manifest.variant == "accurate";
    if (manifest.version != 1 || manifest.modelID.empty() || !isVariant
        || addressScheme(manifest.runtime.url) != "https" || addressScheme(manifest.model.url) != "https"
        || manifest.runtime.size < 1 || manifest.runtime.size > LocalWhisperModelManager::maximumRuntimeBytes
        || manifest.model.size < 1 || manifest.model.size > LocalWhisperModelManager::maximumModelBytes
        || !isHexDigest(manifest.runtime.sha256) || !isHexDigest(manifest.model.sha256)) {
        fail(InstallErrorKind::invalidManifest);
    }
}

// Whether a file's size and digest are the artifact's; an unreadable file is no match.
bool matches(fs::path const& file, LocalWhisperArtifact const& artifact)
{
    std::error_code error;
    auto const size = fs::file_size(file, error);
    // The size costs one file query and settles most mismatches before a large file has to be read
    // and hashed.
    if (error || static_cast<std::int64_t>(size) != artifact.size) {
        return false;
    }
    try {
        return sameDigest(LocalWhisperModelManager::sha256Hex(file), artifact.sha256);
    } catch (std::exception const&) {
        return false;
    }
}

// A missing, unreadable or malformed file gives no value, which lookUp() treats as nothing
// installed.
std::optional<LocalWhisperManifestEnvelope> readEnvelope(fs::path const& file)
{
    try {
        auto const bytes = files::readFile(file);
        return nlohmann::json::parse(bytes.begin(), bytes.end()).get<LocalWhisperManifestEnvelope>();
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

// Used both to name a staging folder and to recognise leftovers, so the two cannot drift apart.
constexpr std::string_view stagingPrefix = "staging-";

// Errors are dropped because this also runs while another failure is being handled, and that
// failure is the one to report.
void removeInstallFolderQuietly(fs::path const& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Writes a download into its staging file, refusing a byte past the published size and hashing as it goes.
class ArtifactWriter {
public:
    // O_EXCL refuses an existing file, so a download never mixes with older bytes. The file starts
    // without execute permission; installFetched() adds it to the runtime later.
    ArtifactWriter(fs::path path, LocalWhisperArtifact const& artifact)
        : path_(std::move(path))
        , expected_(artifact.size)
        , file_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644))
    {
        if (file_ < 0) {
            throw files::FileError::fromErrno("create", path_, errno);
        }
    }

    void write(std::string_view chunk)
    {
        // Subtracting from the expected size avoids a sum that could overflow. With 100 bytes
        // published and 90 written, a chunk of 10 passes and one of 11 is refused before any of it
        // is written.
        if (static_cast<std::int64_t>(chunk.size()) > expected_ - written_) {
            fail(InstallErrorKind::invalidArtifact); // never more than published: a lying server cannot fill the disk
        }
        // The whole chunk is hashed once, before the loop: a partial write repeats the loop and
        // would otherwise hash the remaining bytes twice.
        digest_.update(chunk);
        while (!chunk.empty()) {
            auto const count = ::write(file_, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                throw files::FileError::fromErrno("write", path_, errno);
            }
            chunk.remove_prefix(static_cast<std::size_t>(count));
            written_ += count;
        }
    }

    std::int64_t written() const { return written_; }
    // Finishes the digest, so it belongs after the last write().
    std::string hexDigest() { return crypto::lowerCaseHex(digest_.finish()); }

    // Closes the file when an exception kept close() from being reached; the result is ignored
    // since the download has failed already.
    ~ArtifactWriter()
    {
        if (file_ >= 0) {
            ::close(file_);
        }
    }
    // A copy would own the same descriptor and close it a second time.
    ArtifactWriter(ArtifactWriter const&) = delete;
    ArtifactWriter& operator=(ArtifactWriter const&) = delete;

    void close()
    {
        // file_ becomes -1 before the result is known, so the destructor does not close the
        // descriptor again, even after a failed close.
        if (::close(std::exchange(file_, -1)) != 0) {
            throw files::FileError::fromErrno("close", path_, errno);
        }
    }

private:
    // path_ must stay declared before file_: members are initialised in this order, and opening
    // the file uses path_.
    fs::path path_;
    std::int64_t expected_;
    std::int64_t written_ = 0;
    int file_;
    crypto::Sha256 digest_;
};

} // namespace

// The envelope is kept beside its parsed manifest because it goes to disk as received: the
// signature covers the exact payload bytes, which writing the manifest out again might not
// reproduce.
struct LocalWhisperModelManager::Fetched {
    LocalWhisperManifestEnvelope envelope;
    LocalWhisperManifest manifest;
};

// What an install knows about its own files: the verified manifest and the identities taken once
// both digests had matched.
struct LocalWhisperModelManager::Downloaded {
    LocalWhisperManifest manifest;
    FileIdentity runtime;
    FileIdentity model;
};

// lstat() does not follow links, so a symbolic link has no identity, just like a missing file or a
// folder. The change time is included because it moves on even when a file's modification time is
// set back.
std::optional<LocalWhisperModelManager::FileIdentity> LocalWhisperModelManager::FileIdentity::of(fs::path const& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity { static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
        static_cast<std::int64_t>(status.st_mtim.tv_nsec), static_cast<std::int64_t>(status.st_ctim.tv_sec),
        static_cast<std::int64_t>(status.st_ctim.tv_nsec) };
}

// The executors are kept as pointers, so both must outlive the manager.
LocalWhisperModelManager::LocalWhisperModelManager(
    fs::path rootURL, net::HttpClient session, Providers providers, Executor& home, Executor& background)
    : root_(std::move(rootURL))
    , session_(std::move(session))
    , providers_(std::move(providers))
    , home_(&home)
    , background_(&background)
{
}

LocalWhisperModelManager::LocalWhisperModelManager(fs::path rootURL)
    : root_(std::move(rootURL))
{
}

// Checks in a fixed order: decode, verify the signature over the decoded bytes, parse, then check
// the fields. No JSON is parsed before its signature holds. Bad base64 or an unusable key counts
// as invalidManifest, a signature that does not match as invalidSignature.
LocalWhisperManifest LocalWhisperModelManager::verifiedManifest(
    std::string_view payload, std::string_view signature, std::string_view publicKey)
{
    std::string payloadBytes;
    std::string signatureBytes;
    std::optional<crypto::Ed25519PublicKey> key;
    try {
        payloadBytes = crypto::Base64::decode(payload);
        signatureBytes = crypto::Base64::decode(signature);
        key = crypto::Ed25519PublicKey::fromRawBytes(publicKey);
    } catch (crypto::CryptoError const&) {
        fail(InstallErrorKind::invalidManifest);
    }
    if (!key->isValidSignature(signatureBytes, payloadBytes)) {
        fail(InstallErrorKind::invalidSignature);
    }
    LocalWhisperManifest manifest;
    try {
        manifest = nlohmann::json::parse(payloadBytes).get<LocalWhisperManifest>();
    } catch (std::exception const&) {
        fail(InstallErrorKind::invalidManifest);
    }
    checkFields(manifest);
    return manifest;
}

Task<LocalWhisperModelManager::Installation> LocalWhisperModelManager::install(
    std::string localeIdentifier, LocalWhisperModelVariant variant)
{
    // Without a key no manifest could be verified, so this fails before any thread change or
    // request.
    if (!providers_.publicKey || !providers_.publicKey()) {
        fail(InstallErrorKind::noVerificationKey);
    }
    if (!session_) {
        fail(InstallErrorKind::invalidManifest);
    }
    // The failure is kept and thrown later because co_await is not allowed inside a catch handler,
    // and the caller must be back on the home executor in either case.
    std::exception_ptr failure;
    std::optional<Installation> installed;
    // The requests, file writes and hashing below block, so they must not run on the home
    // executor.
    co_await resumeOn(*background_);
    try {
        auto const fetched = co_await fetchManifest(localeIdentifier, variant);
        installed = installFetched(fetched, localeIdentifier, variant, co_await currentStopToken());
    } catch (...) {
        failure = std::current_exception();
    }
    co_await resumeOn(*home_);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*installed);
}

Task<LocalWhisperModelManager::Fetched> LocalWhisperModelManager::fetchManifest(
    std::string localeIdentifier, LocalWhisperModelVariant variant) const
{
    auto const base = providers_.backendURL ? providers_.backendURL() : std::nullopt;
    // The comparison is case-sensitive; a base in another scheme is refused before anything is
    // sent.
    if (!base || !base->starts_with("https://")) {
        fail(InstallErrorKind::invalidManifest);
    }
    auto const publicKey = providers_.publicKey();
    if (!publicKey) {
        fail(InstallErrorKind::noVerificationKey);
    }
    auto path = *base;
    // Exactly one slash is ensured at the join: a base ending in "/app" and one ending in "/app/"
    // both lead to "/app/api/asr-model-manifest".
    if (!path.ends_with('/')) {
        path.push_back('/');
    }
    net::HttpRequest request;
    request.url = path + "api/asr-model-manifest?variant=" + std::string(variantText(variant));
    auto const stop = co_await currentStopToken();
    auto const response = session_->perform(request, stop);
    if (response.status != 200) {
        fail(InstallErrorKind::downloadFailed);
    }
    Fetched fetched;
    try {
        fetched.envelope = nlohmann::json::parse(response.body).get<LocalWhisperManifestEnvelope>();
    } catch (std::exception const&) {
        fail(InstallErrorKind::downloadFailed);
    }
    // Outside the try block, so a bad signature or manifest keeps its own error kind instead of
    // becoming downloadFailed.
    fetched.manifest = verifiedManifest(fetched.envelope.payload, fetched.envelope.signature, *publicKey);
    // A valid signature does not show that the reply fits the request: a signed manifest for
    // another variant or language is refused here.
    if (fetched.manifest.variant != variantText(variant) || !fetched.manifest.supports(localeIdentifier)) {
        fail(InstallErrorKind::invalidManifest);
    }
    co_return fetched;
}

LocalWhisperModelManager::Installation LocalWhisperModelManager::installFetched(Fetched const& fetched,
    std::string const& localeIdentifier, LocalWhisperModelVariant variant, std::stop_token stop) const
{
    files::createDirectories(root_);
    // A download the application's end cut short left its staging folder: one install runs at a time, so every
    // staging folder found now is such a leftover.
    std::error_code unreadable;
    for (auto const& entry : fs::directory_iterator(root_, unreadable)) {
        if (entry.path().filename().string().starts_with(stagingPrefix)) {
            removeInstallFolderQuietly(entry.path());
        }
    }
    // Created after the clean-up above, which would otherwise delete it. The random part keeps the
    // name distinct from a leftover that could not be removed.
    auto const staging = root_ / (std::string(stagingPrefix) + UUID::random().uuidString());
    files::createDirectories(staging);
    Downloaded downloaded { fetched.manifest, {}, {} };
    try {
        download(fetched.manifest.runtime, staging / runtimeFileName, stop);
        download(fetched.manifest.model, staging / modelFileName, stop);
        // Must come before the identities are taken: changing permissions updates the change time,
        // and lookUp() would then see a different file.
        fs::permissions(staging / runtimeFileName, fs::perms(0755));
        files::atomicWrite(
            staging / envelopeFileName, nlohmann::json(fetched.envelope).dump(), files::FileProtection::none);
        // Moving the folder later leaves the files inside untouched, so these identities still
        // hold once it has become the current one.
        auto const runtime = FileIdentity::of(staging / runtimeFileName);
        auto const model = FileIdentity::of(staging / modelFileName);
        if (!runtime || !model) {
            fail(InstallErrorKind::invalidArtifact);
        }
        downloaded.runtime = *runtime;
        downloaded.model = *model;
    } catch (...) {
        removeInstallFolderQuietly(staging);
        throw;
    }
    // Outside the try block because promoteChecked() deals with the staging folder itself.
    return promoteChecked(staging, localeIdentifier, variant, downloaded);
}

void LocalWhisperModelManager::download(
    LocalWhisperArtifact const& artifact, fs::path const& destination, std::stop_token stop) const
{
    if (addressScheme(artifact.url) != "https") {
        fail(InstallErrorKind::insecureURL);
    }
    // Straight into the staging file: the staging folder is the temporary place, and a 2 GB model is written once.
    ArtifactWriter writer(destination, artifact);
    net::HttpRequest request;
    request.url = artifact.url;
    session_->performStreaming(
        request,
        [](net::HttpResponse const& head) {
            // Any other status is refused, so that an error page is not stored as the artifact.
            if (head.status != 200) {
                fail(InstallErrorKind::downloadFailed);
            }
        },
        [&writer](std::string_view chunk) { writer.write(chunk); }, std::move(stop));
    // Closing comes before the checks, since some write errors are reported just then.
    writer.close();
    std::error_code error;
    auto const size = fs::file_size(destination, error);
    // write() has already refused surplus bytes; this catches a download that ended early, then
    // compares the digest.
    if (error || writer.written() != artifact.size || static_cast<std::int64_t>(size) != artifact.size
        || !sameDigest(writer.hexDigest(), artifact.sha256)) {
        fail(InstallErrorKind::invalidArtifact);
    }
}

// The rotation: "current" parked as "previous", staging moved in, and "previous" kept until the new installation
// passes the check, else put back.
LocalWhisperModelManager::Installation LocalWhisperModelManager::promoteChecked(fs::path const& staging,
    std::string const& localeIdentifier, LocalWhisperModelVariant variant, Downloaded const& downloaded) const
{
    auto const current = currentFolder();
    auto const previous = root_ / "previous";
    // An older "previous" has to go first, because a folder cannot be renamed onto one that is not
    // empty.
    removeInstallFolderQuietly(previous);
    bool parked = false;
    try {
        if (files::fileExists(current)) {
            files::moveItem(current, previous);
            parked = true;
        }
        files::moveItem(staging, current);
    } catch (...) {
        // If parking itself failed, the current folder is still in place and nothing is put back.
        // An error while restoring is ignored, so the first failure reaches the caller.
        if (parked) {
            std::error_code ignored;
            fs::rename(previous, current, ignored);
        }
        removeInstallFolderQuietly(staging);
        throw;
    }
    // Checks the files at their final place, as a later installation() would, except that the
    // identities stand in for hashing.
    if (auto found = lookUp(localeIdentifier, variant, &downloaded)) {
        removeInstallFolderQuietly(previous);
        return std::move(*found);
    }
    // The rejected folder is removed first to free the name for the parked one. On a first install
    // nothing was parked, and no installation remains.
    removeInstallFolderQuietly(current);
    if (parked) {
        std::error_code ignored;
        fs::rename(previous, current, ignored);
    }
    fail(InstallErrorKind::invalidArtifact);
}

std::optional<LocalWhisperModelManager::Installation> LocalWhisperModelManager::installation(
    std::string_view localeIdentifier, LocalWhisperModelVariant variant) const
{
    return lookUp(localeIdentifier, variant, nullptr);
}

// Each failed check gives no value rather than an error. `downloaded` is null for an ordinary
// lookup, which then hashes both files in full.
std::optional<LocalWhisperModelManager::Installation> LocalWhisperModelManager::lookUp(
    std::string_view localeIdentifier, LocalWhisperModelVariant variant, Downloaded const* downloaded) const
{
    auto const publicKey = providers_.publicKey ? providers_.publicKey() : std::nullopt;
    if (!publicKey) {
        return std::nullopt;
    }
    auto const current = currentFolder();
    auto const envelope = readEnvelope(current / envelopeFileName);
    if (!envelope) {
        return std::nullopt;
    }
    LocalWhisperManifest manifest;
    try {
        // The manifest is verified anew from disk on each lookup, so an edited install.json or a
        // changed key ends the installation's validity.
        manifest = verifiedManifest(envelope->payload, envelope->signature, *publicKey);
    } catch (LocalWhisperError const&) {
        return std::nullopt;
    }
    if (manifest.variant != variantText(variant) || !manifest.supports(localeIdentifier)) {
        return std::nullopt;
    }
    auto const runtime = current / runtimeFileName;
    auto const model = current / modelFileName;
    auto const teamID = providers_.runtimeTeamID ? providers_.runtimeTeamID() : std::nullopt;
    // The identities are taken first and compared after hashing, so a file swapped during the check is no match.
    auto const runtimeIdentity = FileIdentity::of(runtime);
    auto const modelIdentity = FileIdentity::of(model);
    // These inexpensive checks come before the hashing below, which reads both files completely.
    if (!runtimeIdentity || !modelIdentity || !hasValidRuntimeSignature(runtime, teamID)) {
        return std::nullopt;
    }
    // An install's own files were hashed as they arrived: unchanged since, reading them again would double its time.
    auto const intact = downloaded ? manifest == downloaded->manifest && *runtimeIdentity == downloaded->runtime
            && *modelIdentity == downloaded->model
                                   : matches(runtime, manifest.runtime) && matches(model, manifest.model)
            && FileIdentity::of(runtime) == runtimeIdentity && FileIdentity::of(model) == modelIdentity;
    if (!intact) {
        return std::nullopt;
    }
    return Installation { std::move(manifest), runtime, model, *runtimeIdentity, *modelIdentity };
}

// Compares identities instead of hashing, so it is cheap enough to repeat. A file that is gone has
// no identity and never equals the stored one; a file replaced or edited in place differs in its
// inode, size or times.
bool LocalWhisperModelManager::isStillValid(Installation const& installation) const
{
    auto const teamID = providers_.runtimeTeamID ? providers_.runtimeTeamID() : std::nullopt;
    return FileIdentity::of(installation.runtimeURL) == installation.runtimeIdentity
        && hasValidRuntimeSignature(installation.runtimeURL, teamID)
        && FileIdentity::of(installation.modelURL) == installation.modelIdentity;
}

void LocalWhisperModelManager::removeInstallation()
{
    std::error_code error;
    // A folder that does not exist is no error here, so removing twice succeeds.
    fs::remove_all(currentFolder(), error);
    if (error) {
        throw files::FileError::fromErrno("remove", currentFolder(), error.value());
    }
}

// True when the identifier is ten characters from A-Z and 0-9, and the path is a regular file, not
// a link, owned by the effective user and not writable by group or others. Mode 0755 passes; 0775
// fails on its group write bit.
bool LocalWhisperModelManager::hasValidRuntimeSignature(
    fs::path const& runtime, std::optional<std::string> const& teamIdentifier)
{
    static std::regex const teamPattern("^[A-Z0-9]{10}$");
    if (!teamIdentifier || !std::regex_match(*teamIdentifier, teamPattern)) {
        return false;
    }
    struct stat status { };
    return ::lstat(runtime.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Reads in pieces of 1 MiB, so memory use stays the same for a model of any size. Throws when the
// file cannot be opened or read; matches() turns that into no match.
std::string LocalWhisperModelManager::sha256Hex(fs::path const& file)
{
    process::FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.isOpen()) {
        throw files::FileError::fromErrno("open", file, errno);
    }
    crypto::Sha256 digest;
    std::vector<char> chunk(digestChunkBytes);
    for (;;) {
        auto const count = ::read(input.get(), chunk.data(), chunk.size());
        // A signal interrupted the read before any data arrived, so it is simply tried again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw files::FileError::fromErrno("read", file, errno);
        }
        if (count == 0) {
            break;
        }
        digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
    }
    return crypto::lowerCaseHex(digest.finish());
}

} // namespace lumora
