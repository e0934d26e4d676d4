#pragma once

#include "accountservice/AccountsFile.hpp"
#include "accountservice/AuthService.hpp"
#include "accountservice/BackendService.hpp"
#include "accountservice/CertificateAuthority.hpp"
#include "accountservice/LoopbackServer.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lumora::accountservice {

// The authentication service and the backend for a person without one: one TLS server on 127.0.0.1 under one host
// name, which the application reaches through a connect-to mapping and an authority it trusts for that name only.
// Its accounts live in a file of their own, a sign-up is confirmed at once, and the routes it does not serve (AI
// polishing and translation, cloud transcription grants, password recovery by e-mail) answer as an unavailable
// service. Every member may be called from any thread.
class LocalAccountService {
public:
    static constexpr char const* host = "accounts.lumora.localhost";
    static constexpr int defaultPort = 47820;
    // The file the application takes (lumora --account-service FILE), written into the run folder once the service
    // listens.
    static constexpr char const* runConfigurationName = "service.json";

    struct Options {
        std::filesystem::path accountsFile;
        // Private to this run (0700): the authority, the server's key and the run configuration go there.
        std::filesystem::path runFolder;
        int preferredPort = defaultPort;
    };

    // Throws std::runtime_error (no certificate, nothing can be bound) or files::FileError (the accounts file cannot
    // be read, set aside or started, or the run folder cannot be written).
    static std::unique_ptr<LocalAccountService> start(
        Options const& options, Clock const& clock = SystemClock::shared());

    int port() const { return server_.port(); }
    std::string baseURL() const { return std::string("https://") + host; }
    std::filesystem::path runConfigurationFile() const { return runFolder_ / runConfigurationName; }
    // Where a damaged accounts file was set aside at start.
    std::optional<std::filesystem::path> const& setAsideFile() const { return setAside_; }
    // The settings of the run, the host the backend rule allows for it, the authority trusted for that host only and
    // where its connections go.
    nlohmann::json runConfiguration() const;

    AuthService& auth() { return auth_; }

private:
    LocalAccountService(Options const& options, Clock const& clock);

    std::filesystem::path const runFolder_;
    CertificateAuthority const authority_;
    LoopbackServer server_;
    AuthService auth_;
    BackendService backend_;
    AccountsFile file_;
    std::optional<std::filesystem::path> setAside_;
};

} // namespace lumora::accountservice
