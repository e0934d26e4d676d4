/*
 * Checks a client configuration field by field and throws at the first value that cannot be used.
 * The checks look at the form of the values only: no name is resolved and no file is opened.
 */
#include "platform/net/HttpClientConfiguration.hpp"

#include "platform/net/HttpError.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace lumora::net {

namespace {

// A host for the connect-to list: a name or IPv4 address, or an IPv6 address in brackets.
bool isUsableHost(std::string const& host)
{
    if (host.empty()) {
        return false;
    }
    // The size test keeps "[]" out of this branch; it then fails below, where brackets are not
    // allowed. The characters are checked but not the address as a whole, so "[::::]" passes.
    if (host.front() == '[' && host.back() == ']' && host.size() > 2) {
        return std::all_of(
            host.begin() + 1, host.end() - 1, [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
    }
    return std::all_of(
        host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

// No address is involved yet, so the error's url stays empty and the field and value go into the
// detail.
[[noreturn]] void reject(std::string const& field, std::string const& value)
{
    throw HttpError(HttpError::Kind::invalidConfiguration, {}, field + " = \"" + value + "\"");
}

} // namespace

std::string ConnectTo::curlForm() const
{
    return host + ":" + std::to_string(port) + ":" + targetHost + ":" + std::to_string(targetPort);
}

void HttpClientConfiguration::validate() const
{
    for (auto const& entry : connectTo) {
        // Ports are 16 bits wide, so 0 is the only value to rule out.
        if (!isUsableHost(entry.host) || !isUsableHost(entry.targetHost) || entry.port == 0 || entry.targetPort == 0) {
            reject("connectTo", entry.curlForm());
        }
    }
    // The isfinite test is needed for NaN, which would pass the comparison because NaN <= 0 is
    // false.
    if (!std::isfinite(defaultTimeoutSeconds) || defaultTimeoutSeconds <= 0) {
        reject("defaultTimeoutSeconds", std::to_string(defaultTimeoutSeconds));
    }
    // A line break in the value could end the header early and start another one. Spaces and bytes
    // from 0x80 up are allowed.
    if (std::any_of(userAgent.begin(), userAgent.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        reject("userAgent", userAgent);
    }
    if (maximumBodyBytes == 0) {
        reject("maximumBodyBytes", "0");
    }
    for (auto const& [field, proxy] :
        { std::pair { "httpsProxy", &httpsProxy }, std::pair { "httpProxy", &httpProxy } }) {
        // An unset proxy is fine, but one that is set must have text, and here a space is refused
        // as well.
        if (*proxy && ((*proxy)->empty() || std::any_of((*proxy)->begin(), (*proxy)->end(), [](unsigned char c) {
                return c <= 0x20 || c == 0x7f;
            }))) {
            reject(field, **proxy);
        }
    }
    if (extraTrustedCAFile && extraTrustedCAFile->empty()) {
        reject("extraTrustedCAFile", "");
    }
    for (auto const& host : extraTrustedCAHosts) {
        // Upper case is refused rather than converted: "Api.example" throws, "api.example" passes.
        if (!isUsableHost(host)
            || std::any_of(host.begin(), host.end(), [](unsigned char c) { return c >= 'A' && c <= 'Z'; })) {
            reject("extraTrustedCAHosts", host);
        }
    }
}

} // namespace lumora::net
