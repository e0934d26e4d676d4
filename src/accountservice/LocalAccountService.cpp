/*
 * Puts one TLS listener, the authentication routes, the backend routes and the accounts file
 * together as a running service. start() makes the run folder, builds the object, restores the
 * saved accounts, connects the parts, and only then listens and writes the run configuration.
 * Authentication and backend share the server and base URL, and the backend turns to the
 * authentication part to learn whose token it was given. Account changes flow back to the accounts
 * file through an observer.
 */
#include "accountservice/LocalAccountService.hpp"

#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/files/Files.hpp"

#include <cstdio>

namespace lumora::accountservice {
namespace {

constexpr char const* unavailableBody
    = R"({"error":{"code":"service_unavailable","message":"Ce service n’est pas disponible avec le service de comptes local."}})";

std::string newAnonKey()
{
    auto const bytes = crypto::secureRandomBytes(24);
    return crypto::lowerCaseHex(
        std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
}

} // namespace

// Members initialise in the order the class declares them: the authority writes its files before
// server_ loads them, and server_ exists before the two services that take it. The run folder must
// exist by now.
LocalAccountService::LocalAccountService(Options const& options, Clock const& clock)
    : runFolder_(options.runFolder)
    , authority_(CertificateAuthority::create(options.runFolder, { host }))
    , server_(authority_)
    , auth_(server_, baseURL(), newAnonKey(), AuthService::Tokens::random, clock)
    , backend_(server_, baseURL())
    , file_(options.accountsFile, clock)
{
}

std::unique_ptr<LocalAccountService> LocalAccountService::start(Options const& options, Clock const& clock)
{
    files::createDirectories(options.runFolder, files::FileProtection::complete);
    std::unique_ptr<LocalAccountService> service(new LocalAccountService(options, clock));
    auto& auth = service->auth_;
    auto loaded = service->file_.load([&auth](nlohmann::json const& document) { auth.restore(document); });
    service->setAside_ = loaded.setAside;
    if (!loaded.document) {
        service->file_.save(auth.snapshot()); // a fresh file, so that the next start finds one
    }
    auth.setConfirmsSignUpAtOnce(true);
    // The pointer stays good for the service's lifetime, since file_ is a member of a heap object
    // that does not move. A failed save is reported and goes no further, so it does not throw into
    // the code that changed the account.
    auth.setChangeObserver([file = &service->file_](nlohmann::json const& document) {
        try {
            file->save(document);
        } catch (std::exception const& error) {
            std::fprintf(stderr, "Lumora accounts: the accounts could not be saved: %s\n", error.what());
        }
    });
    // No e-mail leaves this machine: telling the person one was sent would mislead.
    auth.respondWith("/auth/v1/recover", 503, unavailableBody);
    auth.respondWith("/auth/v1/resend", 503, unavailableBody);

    auto& backend = service->backend_;
    backend.checkTokensWith([&auth](std::string const& token) { return auth.emailOfAccessToken(token); },
        [&auth](std::string const& email) { auth.removeUser(email); });
    for (auto const* path : { "/api/polish", "/api/meeting-answer", "/api/transcription-session" }) {
        backend.respondWith(path, 503, unavailableBody);
    }
    backend.setHealth(200,
        R"({"status":"ok","services":{"openai":false,"supabase":true,"database_schema":true,)"
        R"("durable_rate_limit":true,"asr_model_manifest":false,"asr_runtime_notarized":false}})");
    backend.setHostedConfiguration(
        nlohmann::json { { "supabase_url", service->baseURL() }, { "supabase_anon_key", auth.anonKey() } }.dump());

    // Must come before start(): handlers read this flag from the server's threads without a lock.
    service->server_.stopRecordingRequests();
    service->server_.start(options.preferredPort);
    // Written last because the configuration holds the bound port, which is known only after
    // start().
    files::atomicWrite(service->runConfigurationFile(), service->runConfiguration().dump(2) + "\n");
    return service;
}

nlohmann::json LocalAccountService::runConfiguration() const
{
    return {
        { "authURL", baseURL() }, { "anonKey", auth_.anonKey() }, { "backendURL", baseURL() },
        { "BackendAllowedHosts", { host } },
        { "trustedAuthority", { { "file", authority_.caCertificateFile().string() }, { "hosts", { host } } } },
        { "connectTo", { std::string(host) + ":443:127.0.0.1:" + std::to_string(port()) } },
        { "aiTransforms", false }, // its backend answers every transform as unavailable
    };
}

} // namespace lumora::accountservice
