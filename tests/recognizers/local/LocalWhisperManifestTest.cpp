/*
 * Pins which signed manifests are accepted, which languages they serve and what an install does
 * when one is refused. The direct cases build a valid manifest, change it, sign the exact JSON
 * bytes and hand payload and signature over as Base64. The fetch cases publish a manifest on a
 * test backend, run an install and look at the error, the requests and the install folder. The
 * signature is checked before the fields, so a field case must sign after its change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/crypto/Base64.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/LocalWhisperManifest.hpp"
#include "recognizers/local/WhisperBuildFixture.hpp"

namespace lumora {
namespace {

using Kind = LocalWhisperError::Kind;
using Json = nlohmann::json;
using test::WhisperManifestSigner;

// Turns the outcome into a value: nullopt for an accepted manifest, otherwise the kind of error.
// Another exception type passes through and fails the test.
std::optional<Kind> manifestVerificationError(
    std::string const& payload, std::string const& signature, std::string const& key)
{
    try {
        LocalWhisperModelManager::verifiedManifest(payload, signature, key);
        return std::nullopt;
    } catch (LocalWhisperError const& error) {
        return error.kind();
    }
}

// The smallest manifest that passes, with one-byte artifacts; each case spoils or stretches a
// single field of it. The JSON library reads a list of name and value pairs as an object, while
// the one-item list for "locales" stays an array.
Json validWhisperManifest()
{
    Json const artifact { { "url", "https://cdn.orvalin.test/a" }, { "sha256", std::string(64, 'a') }, { "size", 1 } };
    return { { "version", 1 }, { "model_id", "m" }, { "variant", "fast" }, { "locales", { "fr" } },
        { "runtime", artifact }, { "model", artifact } };
}

// One edit to the valid manifest and the error it must cause, nullopt meaning that it still
// passes.
struct ManifestFieldCase {
    char const* name;
    std::function<void(Json&)> change;
    std::optional<Kind> error;
};

class WhisperManifestFields : public ::testing::TestWithParam<ManifestFieldCase> {
protected:
    WhisperManifestSigner signer;
};

TEST_P(WhisperManifestFields, PassOnlyWithinTheirRules)
{
    auto manifest = validWhisperManifest();
    GetParam().change(manifest);
    auto const payload = manifest.dump();
    // Signed after the change, so that an error comes from the field and not from the signature.
    // The signature covers the JSON bytes themselves, not their Base64 form.
    EXPECT_EQ(manifestVerificationError(
                  crypto::Base64::encode(payload), crypto::Base64::encode(signer.sign(payload)), signer.publicKey()),
        GetParam().error);
}

std::string repeatedDigit(std::size_t length, char digit) { return std::string(length, digit); }

// The limits are tried on both sides: the runtime may have up to 150,000,000 bytes and the model
// up to 2,000,000,000, one more is refused, and so are zero and fractions. A digest needs exactly
// 64 hexadecimal digits, in either case. The address must be https, with capitals in the scheme
// allowed.
INSTANTIATE_TEST_SUITE_P(Recognizers, WhisperManifestFields,
    ::testing::Values(ManifestFieldCase { "Valid", [](Json&) {}, std::nullopt },
        ManifestFieldCase { "Version2", [](Json& m) { m["version"] = 2; }, Kind::invalidManifest },
        ManifestFieldCase { "EmptyModelID", [](Json& m) { m["model_id"] = ""; }, Kind::invalidManifest },
        ManifestFieldCase { "UnknownVariant", [](Json& m) { m["variant"] = "huge"; }, Kind::invalidManifest },
        ManifestFieldCase { "MissingModel", [](Json& m) { m.erase("model"); }, Kind::invalidManifest },
        ManifestFieldCase {
            "UpperCaseDigest", [](Json& m) { m["model"]["sha256"] = repeatedDigit(64, 'F'); }, std::nullopt },
        ManifestFieldCase {
            "Digest63", [](Json& m) { m["runtime"]["sha256"] = repeatedDigit(63, 'a'); }, Kind::invalidManifest },
        ManifestFieldCase {
            "Digest65", [](Json& m) { m["model"]["sha256"] = repeatedDigit(65, 'a'); }, Kind::invalidManifest },
        ManifestFieldCase { "DigestWithG", [](Json& m) { m["runtime"]["sha256"] = repeatedDigit(63, 'a') + "g"; },
            Kind::invalidManifest },
        ManifestFieldCase { "Runtime150000000", [](Json& m) { m["runtime"]["size"] = 150'000'000; }, std::nullopt },
        ManifestFieldCase {
            "Runtime150000001", [](Json& m) { m["runtime"]["size"] = 150'000'001; }, Kind::invalidManifest },
        ManifestFieldCase { "Model2000000000", [](Json& m) { m["model"]["size"] = 2'000'000'000; }, std::nullopt },
        ManifestFieldCase {
            "Model2000000001", [](Json& m) { m["model"]["size"] = 2'000'000'001; }, Kind::invalidManifest },
        ManifestFieldCase { "SizeZero", [](Json& m) { m["model"]["size"] = 0; }, Kind::invalidManifest },
        ManifestFieldCase { "FractionalSize", [](Json& m) { m["model"]["size"] = 1.5; }, Kind::invalidManifest },
        ManifestFieldCase {
            "SchemeInCapitals", [](Json& m) { m["runtime"]["url"] = "HTTPS://cdn.orvalin.test/a"; }, std::nullopt },
        ManifestFieldCase {
            "PlainHttp", [](Json& m) { m["model"]["url"] = "http://cdn.orvalin.test/a"; }, Kind::invalidManifest },
        ManifestFieldCase {
            "NoScheme", [](Json& m) { m["model"]["url"] = "cdn.orvalin.test/a"; }, Kind::invalidManifest }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(WhisperManifestEnvelope, FailsOnBadBase64KeyOrSignature)
{
    WhisperManifestSigner signer;
    WhisperManifestSigner other;
    auto const payload = validWhisperManifest().dump();
    auto const signature = crypto::Base64::encode(signer.sign(payload));
    auto const encoded = crypto::Base64::encode(payload);
    auto tampered = payload;
    tampered[tampered.find("fast")] = 'l'; // "last": still a valid manifest, no longer the signed bytes

    EXPECT_EQ(manifestVerificationError(encoded, signature, signer.publicKey()), std::nullopt);
    // The changed variant is not reported as a bad field: the signature fails first, before the
    // fields are judged.
    EXPECT_EQ(manifestVerificationError(crypto::Base64::encode(tampered), signature, signer.publicKey()),
        Kind::invalidSignature);
    // A well-formed key that belongs to another signer is a signature failure, whereas the damaged
    // key further down is an invalid manifest.
    EXPECT_EQ(manifestVerificationError(encoded, signature, other.publicKey()), Kind::invalidSignature);
    // Proper Base64, but of five bytes, too few for a signature. It counts as a wrong signature,
    // not as a malformed one.
    EXPECT_EQ(manifestVerificationError(encoded, crypto::Base64::encode("short"), signer.publicKey()),
        Kind::invalidSignature);
    // Decoding is strict: a leading space here and a trailing newline in the next check are
    // refused, not skipped.
    EXPECT_EQ(manifestVerificationError(" " + encoded, signature, signer.publicKey()), Kind::invalidManifest);
    EXPECT_EQ(manifestVerificationError(encoded, signature + "\n", signer.publicKey()), Kind::invalidManifest);
    EXPECT_EQ(manifestVerificationError(encoded, signature, signer.publicKey().substr(1)), Kind::invalidManifest);
}

struct ManifestLocaleCase {
    char const* name;
    std::vector<std::string> locales;
    std::string modelID;
    std::string identifier;
    bool supported;
};

class WhisperManifestLocales : public ::testing::TestWithParam<ManifestLocaleCase> { };

// Sets only the two fields that the language rule reads, so no signed manifest is needed.
TEST_P(WhisperManifestLocales, ServeTheirLanguages)
{
    LocalWhisperManifest manifest;
    manifest.locales = GetParam().locales;
    manifest.modelID = GetParam().modelID;
    EXPECT_EQ(manifest.supports(GetParam().identifier), GetParam().supported);
}

// An entry matches the whole identifier or its language alone, ignoring case: "fr-ca" serves fr-CA
// but not fr-FR, while "FR" serves fr-FR. A star serves everything. The list of French and
// English, together with the "small" model, also serves German; a third language or the "tiny"
// model ends that exception. In "-fr" the empty piece before the hyphen is not taken for the
// language.
INSTANTIATE_TEST_SUITE_P(Recognizers, WhisperManifestLocales,
    ::testing::Values(ManifestLocaleCase { "WholeIdentifier", { "fr-ca" }, "m", "fr-CA", true },
        ManifestLocaleCase { "OtherRegion", { "fr-ca" }, "m", "fr-FR", false },
        ManifestLocaleCase { "UpperCaseLanguage", { "FR" }, "m", "fr-FR", true },
        ManifestLocaleCase { "Everything", { "*" }, "m", "ja-JP", true },
        ManifestLocaleCase {
            "FrenchAndEnglishOfAMultilingualModel", { "fr", "en" }, "whisper.cpp-1.9.1-ggml-small", "de-DE", true },
        ManifestLocaleCase { "ThreeLanguagesOfAMultilingualModel", { "fr", "en", "de" }, "whisper.cpp-1.9.1-ggml-small",
            "es-ES", false },
        ManifestLocaleCase {
            "FrenchAndEnglishOfAnotherModel", { "fr", "en" }, "whisper.cpp-1.9.1-ggml-tiny", "de-DE", false },
        ManifestLocaleCase { "LeadingHyphen", { "fr" }, "m", "-fr", true }),
    [](auto const& info) { return std::string(info.param.name); });

// --- Fetching ---------------------------------------------------------------------------------------------------

class WhisperManifestFetch : public test::WhisperBuildFixture {
protected:
    // Runs an install and gives the kind of its error, or nullopt when it succeeds. Only
    // LocalWhisperError is turned into a value.
    std::optional<Kind> installError(std::string locale = "fr-FR")
    {
        try {
            install(std::move(locale));
            return std::nullopt;
        } catch (LocalWhisperError const& error) {
            return error.kind();
        }
    }
};

TEST_F(WhisperManifestFetch, AsksForTheVariantWithoutCredentials)
{
    publish(manifest());
    install();
    auto const requests = backend.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/api/asr-model-manifest");
    // Compares the whole query, so an additional parameter would fail too.
    EXPECT_EQ(requests.front().query, (httplib::Params { { "variant", "balanced" } }));
    EXPECT_FALSE(requests.front().header("Authorization").has_value());
}

TEST_F(WhisperManifestFetch, RefusedRepliesWriteNothing)
{
    // One refused install: how to prepare the backend, which language to ask for and the error
    // expected.
    struct Case {
        char const* name;
        std::function<void()> arrange;
        std::string locale;
        Kind error;
    };
    // The rows share one backend, so what one publishes stays until another replaces it.
    // "NotFound" therefore has to come first, while nothing is published. An unsigned manifest
    // without its envelope counts as a failed download, not as an invalid manifest.
    Case const cases[] {
        { "NotFound", [] {}, "fr-FR", Kind::downloadFailed },
        { "BareManifest", [&] { backend.setASRManifest(manifest().dump()); }, "fr-FR", Kind::downloadFailed },
        { "AnotherVariant", [&] { publish(manifest("fast")); }, "fr-FR", Kind::invalidManifest },
        { "UnservedLanguage",
            [&] {
                auto m = manifest();
                // A model name that gets no language exception, so the list of locales alone
                // decides about German.
                m["model_id"] = "custom";
                publish(m);
            },
            "de-DE", Kind::invalidManifest },
        { "TamperedPayload",
            [&] {
                auto envelope = Json::parse(signer.envelope(manifest()));
                auto payload = Json::parse(crypto::Base64::decode(envelope["payload"].get<std::string>()));
                // One byte more keeps the payload well formed, and the old signature stays in the
                // envelope, so only the signature check can refuse it.
                payload["model"]["size"] = payload["model"]["size"].get<int>() + 1;
                envelope["payload"] = crypto::Base64::encode(payload.dump());
                backend.setASRManifest(envelope.dump());
            },
            "fr-FR", Kind::invalidSignature },
        { "PlainHttpBackend",
            [&] {
                // The manifest itself is good, so the refusal comes from the backend's http
                // address.
                publish(manifest());
                backendURL = "http://api.orvalin.test";
            },
            "fr-FR", Kind::invalidManifest },
        { "NoBackend", [&] { backendURL.reset(); }, "fr-FR", Kind::invalidManifest },
        { "ServerError",
            [&] {
                publish(manifest());
                backend.respondWith("/api/asr-model-manifest", 500, "{}");
            },
            "fr-FR", Kind::downloadFailed },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // Undoes what "PlainHttpBackend" and "NoBackend" do to the address, so that each row
        // starts from the working backend.
        backendURL = backend.baseURL();
        row.arrange();
        EXPECT_EQ(installError(row.locale), row.error);
        // Not even the folder may exist after a refusal. As the rows share it, anything left
        // behind would fail the later rows as well.
        EXPECT_FALSE(std::filesystem::exists(root));
    }
}

// A build that ships no key cannot check any manifest: the install says so, not that the manifest is invalid.
TEST_F(WhisperManifestFetch, ABuildWithoutAKeySaysItHasNoneToCheckWith)
{
    publish(manifest());
    // Only the key is absent; the address and the team still come from the fixture, and a good
    // manifest is published, so nothing else can stop the install.
    LocalWhisperModelManager::Providers providers {
        [] { return std::optional<std::string>(); },
        [this] { return backendURL; },
        [this] { return teamID; },
    };
    // Replaces the fixture's manager but keeps its folder and backend. A request made by mistake
    // would therefore reach the backend and show in its list below.
    manager = std::make_shared<LocalWhisperModelManager>(
        root, net::HttpClient::create(backend.server().clientConfiguration()), std::move(providers), main, pool);
    EXPECT_EQ(installError(), Kind::noVerificationKey);
    EXPECT_TRUE(backend.requests().empty()) << "nothing fetched that could not be checked";
    auto const& catalog = LocalizedCatalogStore::shared().catalog();
    // Compared in full, in both languages, so a change to the catalog's wording has to be made
    // here too.
    EXPECT_EQ(LocalizedCatalog::text("error.whisper.noVerificationKey", "fr", catalog),
        "Cette version de Lumora n’a pas de clé pour vérifier la description signée du modèle Whisper local : il ne "
        "peut pas être installé.");
    EXPECT_EQ(LocalizedCatalog::text("error.whisper.noVerificationKey", "en", catalog),
        "This build of Lumora has no key to check the signed description of the local Whisper model with, so it "
        "cannot be installed.");
}

} // namespace
} // namespace lumora
