#pragma once

#include "accountservice/CertificateAuthority.hpp"
#include "support/TemporaryFolder.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace lumora::test {

// A certificate authority and one server certificate signed by it, in a temporary folder that lives as long as this
// object. The server certificate names the given hosts plus "localhost" and 127.0.0.1.
class TestCertificateAuthority {
public:
    static TestCertificateAuthority create(std::vector<std::string> const& hostNames = { "api.orvalin.test" })
    {
        TemporaryFolder folder("lumora-ca");
        auto authority = accountservice::CertificateAuthority::create(folder.path(), hostNames);
        return TestCertificateAuthority(std::move(folder), std::move(authority));
    }

    operator accountservice::CertificateAuthority const&() const { return authority_; }

    std::filesystem::path const& caCertificateFile() const { return authority_.caCertificateFile(); }
    std::filesystem::path const& serverCertificateFile() const { return authority_.serverCertificateFile(); }
    std::filesystem::path const& serverKeyFile() const { return authority_.serverKeyFile(); }
    std::vector<std::string> const& hostNames() const { return authority_.hostNames(); }

private:
    TestCertificateAuthority(TemporaryFolder folder, accountservice::CertificateAuthority authority)
        : folder_(std::move(folder))
        , authority_(std::move(authority))
    {
    }

    TemporaryFolder folder_;
    accountservice::CertificateAuthority authority_;
};

} // namespace lumora::test
