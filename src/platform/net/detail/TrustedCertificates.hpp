#pragma once

#include <filesystem>
#include <memory>
#include <vector>

typedef struct x509_st X509;
typedef struct x509_store_st X509_STORE;

namespace lumora::net::detail {

// Certificates read once from a PEM file and added to each connection's store beside the system's.
// Immutable after loading, so connections on any thread may share it.
class TrustedCertificates {
public:
    // Throws HttpError (invalidConfiguration) when the file cannot be read or holds no certificate.
    static std::shared_ptr<TrustedCertificates const> load(std::filesystem::path const& pemFile);

    // Returns false when the store refuses a certificate.
    bool addTo(X509_STORE* store) const;

private:
    struct Deleter {
        void operator()(X509* certificate) const;
    };
    std::vector<std::unique_ptr<X509, Deleter>> certificates_;
};

} // namespace lumora::net::detail
