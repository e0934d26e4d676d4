#pragma once

#include "support/TemporaryFolder.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace lumora::test {

// A certificate authority and one server certificate signed by it, made with OpenSSL in a
// temporary folder that lives as long as this object. The server certificate names the given
// hosts plus "localhost" and 127.0.0.1.
class TestCertificateAuthority {
public:
    static TestCertificateAuthority create(std::vector<std::string> const& hostNames = { "api.orvalin.test" });

    std::filesystem::path const& caCertificateFile() const { return caCertificate_; }
    std::filesystem::path const& serverCertificateFile() const { return serverCertificate_; }
    std::filesystem::path const& serverKeyFile() const { return serverKey_; }
    std::vector<std::string> const& hostNames() const { return hostNames_; }

private:
    TestCertificateAuthority() = default;

    TemporaryFolder folder_ { "lumora-ca" };
    std::vector<std::string> hostNames_;
    std::filesystem::path caCertificate_;
    std::filesystem::path serverCertificate_;
    std::filesystem::path serverKey_;
};

} // namespace lumora::test
