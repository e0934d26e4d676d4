/*
 * Creates a throwaway certificate authority and one server certificate signed by it, then writes
 * both certificates and the server's key as PEM files into the given folder, which must already
 * exist. `create` drives the helpers: make a key, fill in a certificate, add the extensions, and
 * sign last. The authority's own key is never written and is freed when `create` returns, so
 * nothing more can be signed with it. Failed steps throw through `check`.
 */
#include "accountservice/CertificateAuthority.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace lumora::accountservice {

namespace {

// Together with the next deleter, frees the OpenSSL objects when `check` throws halfway through
// `create`.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void check(bool ok, char const* step)
{
    if (!ok) {
        char reason[256] = {};
        // Takes the oldest entry from this thread's OpenSSL error queue and removes it.
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        throw std::runtime_error(std::string("certificate authority: ") + step + ": " + reason);
    }
}

Key makeKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void setName(X509_NAME* name, std::string const& commonName)
{
    check(X509_NAME_add_entry_by_txt(
              name, "O", MBSTRING_UTF8, reinterpret_cast<unsigned char const*>("Lumora"), -1, -1, 0)
            == 1,
        "organisation");
    // The -1 length means a null-terminated string. OpenSSL limits a common name to 64 characters,
    // so a longer first host name throws here.
    check(X509_NAME_add_entry_by_txt(
              name, "CN", MBSTRING_UTF8, reinterpret_cast<unsigned char const*>(commonName.c_str()), -1, -1, 0)
            == 1,
        "common name");
}

void addExtension(X509* certificate, X509* issuer, int nid, std::string const& value)
{
    X509V3_CTX context;
    // Marks the context as having no configuration database; the call after it does not set that
    // field.
    X509V3_set_ctx_nodb(&context);
    // The issuer and subject are what values such as "keyid:always" and "hash" are computed from.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    int added = X509_add_ext(certificate, extension, -1);
    // `X509_add_ext` stores a copy, so this one is freed here, before the check that may throw.
    X509_EXTENSION_free(extension);
    check(added == 1, "adding extension");
}

// Leaves the issuer, extensions and signature to the caller. Both certificates share one issuer,
// so their serials must differ.
Certificate makeCertificate(EVP_PKEY* key, std::string const& commonName, long serial)
{
    Certificate certificate(X509_new());
    check(certificate != nullptr, "certificate");
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    check(X509_set_version(certificate.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial) == 1, "serial");
    // Starts an hour in the past, so a client whose clock runs slightly behind still accepts it;
    // validity ends seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    check(X509_set_pubkey(certificate.get(), key) == 1, "public key");
    setName(X509_get_subject_name(certificate.get()), commonName);
    return certificate;
}

// O_NOFOLLOW makes the open fail if the path is a symbolic link. Once `fdopen` succeeds, `fclose`
// also closes the descriptor; if it fails, the descriptor is closed by hand.
void writeKey(EVP_PKEY* key, std::filesystem::path const& path)
{
    // Owner-only from its creation: the key is never readable by others, even for a moment.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    check(descriptor >= 0, "opening key file");
    std::unique_ptr<FILE, decltype(&std::fclose)> file(::fdopen(descriptor, "wb"), &std::fclose);
    if (file == nullptr) {
        ::close(descriptor);
    }
    check(file != nullptr, "opening key file");
    // No cipher and no passphrase are given, so the key is stored unencrypted.
    check(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing key");
}

void writeCertificate(X509* certificate, std::filesystem::path const& path)
{
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    check(file != nullptr, "opening certificate file");
    check(PEM_write_X509(file.get(), certificate) == 1, "writing certificate");
}

std::string nameConstraints(std::vector<std::string> const& hostNames)
{
    std::string permitted = "critical";
    for (auto const& host : hostNames) {
        permitted += ",permitted;DNS:" + host;
    }
    return permitted + ",permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255";
}

} // namespace

CertificateAuthority CertificateAuthority::create(
    std::filesystem::path const& folder, std::vector<std::string> const& hostNames)
{
    CertificateAuthority authority;
    authority.hostNames_ = hostNames;

    auto caKey = makeKey();
    auto ca = makeCertificate(caKey.get(), "Lumora Local CA", 1);
    // Issuer and subject are the same, which makes this a self-signed root.
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "CA issuer");
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be present before the server certificate is built, whose authority key identifier is
    // copied from it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(ca.get(), ca.get(), NID_name_constraints, nameConstraints(hostNames));
    // The signature covers the extensions, so none may be added after this. `X509_sign` returns
    // the signature's size, hence the test for a positive value.
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "signing CA");

    auto serverKey = makeKey();
    auto server = makeCertificate(serverKey.get(), hostNames.empty() ? "localhost" : hostNames.front(), 2);
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) == 1, "server issuer");
    std::string alternativeNames;
    for (auto const& host : hostNames) {
        alternativeNames += "DNS:" + host + ",";
    }
    alternativeNames += "DNS:localhost,IP:127.0.0.1";
    addExtension(server.get(), ca.get(), NID_subject_alt_name, alternativeNames);
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "signing server certificate");

    authority.caCertificate_ = folder / "ca.pem";
    authority.serverCertificate_ = folder / "server.pem";
    authority.serverKey_ = folder / "server-key.pem";
    writeCertificate(ca.get(), authority.caCertificate_);
    writeCertificate(server.get(), authority.serverCertificate_);
    writeKey(serverKey.get(), authority.serverKey_);
    return authority;
}

} // namespace lumora::accountservice
