#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumora::accountservice {

// A certificate authority and one server certificate signed by it, made with OpenSSL into a folder. The authority's
// key is never written: once made, nothing else can be signed by it, and it may only vouch for the server's names
// anyway (name constraints), so trusting it trusts no other host. The server certificate names the given hosts plus
// "localhost" and 127.0.0.1.
class CertificateAuthority {
public:
    // Writes "ca.pem", "server.pem" and "server-key.pem" (owner-only) into `folder`, which must exist. Throws
    // std::runtime_error naming the step that failed.
    static CertificateAuthority create(std::filesystem::path const& folder, std::vector<std::string> const& hostNames);

    std::filesystem::path const& caCertificateFile() const { return caCertificate_; }
    std::filesystem::path const& serverCertificateFile() const { return serverCertificate_; }
    std::filesystem::path const& serverKeyFile() const { return serverKey_; }
    std::vector<std::string> const& hostNames() const { return hostNames_; }

private:
    std::vector<std::string> hostNames_;
    std::filesystem::path caCertificate_;
    std::filesystem::path serverCertificate_;
    std::filesystem::path serverKey_;
};

} // namespace lumora::accountservice
