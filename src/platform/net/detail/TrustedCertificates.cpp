/*
 * Loads extra CA certificates from a PEM file into memory and adds them to an OpenSSL store on
 * request, so the file is not read again for each connection.
 */
#include "platform/net/detail/TrustedCertificates.hpp"

#include "platform/net/HttpError.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

namespace lumora::net::detail {

// Defined here because the header only forward-declares X509.
void TrustedCertificates::Deleter::operator()(X509* certificate) const { X509_free(certificate); }

std::shared_ptr<TrustedCertificates const> TrustedCertificates::load(std::filesystem::path const& pemFile)
{
    // Builds the exception without throwing it; the callers throw.
    auto fail = [&](std::string const& why) {
        return HttpError(
            HttpError::Kind::invalidConfiguration, {}, "extraTrustedCAFile = \"" + pemFile.string() + "\": " + why);
    };
    std::ifstream input(pemFile, std::ios::binary);
    if (!input) {
        throw fail("cannot be read");
    }
    std::ostringstream text;
    text << input.rdbuf();
    auto pem = text.str();

    // The BIO reads pem in place without copying, so pem must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) {
        throw fail("out of memory");
    }
    auto result = std::make_shared<TrustedCertificates>();
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        result->certificates_.emplace_back(certificate);
    }
    // Reading stops with an end-of-data error once the last certificate is read.
    ERR_clear_error();
    if (result->certificates_.empty()) {
        throw fail("holds no PEM certificate");
    }
    return result;
}

bool TrustedCertificates::addTo(X509_STORE* store) const
{
    for (auto const& certificate : certificates_) {
        // The store takes its own reference, so certificates_ keeps ownership and can serve
        // further stores. Certificates added before a refusal stay in the store.
        if (X509_STORE_add_cert(store, certificate.get()) != 1) {
            ERR_clear_error();
            return false;
        }
    }
    return true;
}

} // namespace lumora::net::detail
