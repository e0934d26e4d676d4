/*
 * Reads the JSON file that points one run of the application at its account services. The load
 * function checks it field by field and throws at the first wrong one, so a loaded value has a
 * non-empty authentication address and key, plain host names and ports from 1 to 65535. From that
 * value, runDefaults, bundle and httpConfiguration each build a new object for another part of the
 * application, and load calls the last of them for its final check. Keys that load does not look
 * up are ignored.
 */
#include "account/RunServiceConfiguration.hpp"

#include "account/BackendURL.hpp"
#include "account/SupabaseConfiguration.hpp"
#include "platform/files/Files.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lumora {
namespace {

// Gives each refusal the same form, with the file's name first. Since it never returns, the code
// after a call can rely on the condition that was tested.
[[noreturn]] void refuseRunFile(std::filesystem::path const& file, std::string const& why)
{
    throw std::runtime_error("account service configuration " + file.string() + ": " + why);
}

std::string runFileText(nlohmann::json const& document, char const* key, std::filesystem::path const& file)
{
    auto found = document.find(key);
    // The order of the tests matters: the type is checked before get, which throws a JSON error of
    // its own on a value that is not a string.
    if (found == document.end() || !found->is_string() || found->get<std::string>().empty()) {
        refuseRunFile(file, std::string("\"") + key + "\" must be a text that is not empty");
    }
    return found->get<std::string>();
}

std::vector<std::string> runFileHosts(
    nlohmann::json const& document, char const* key, std::filesystem::path const& file)
{
    std::vector<std::string> found;
    auto list = document.find(key);
    // A missing list is allowed and gives an empty result; a caller that needs at least one host
    // must check for that itself.
    if (list == document.end()) {
        return found;
    }
    if (!list->is_array()) {
        refuseRunFile(file, std::string("\"") + key + "\" must be a list of host names");
    }
    for (auto const& host : *list) {
        // An entry that is not a string becomes the empty name, so the one test below refuses
        // both. Capitals, a colon before a port and a slash are refused as well.
        auto const name = host.is_string() ? host.get<std::string>() : std::string();
        bool const plain
            = !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos;
        if (!plain) {
            refuseRunFile(file, std::string("\"") + key + "\" holds " + host.dump() + ", not a lower-case host name");
        }
        found.push_back(name);
    }
    return found;
}

net::ConnectTo runFileConnection(nlohmann::json const& entry, std::filesystem::path const& file)
{
    // "host:port:targetHost:targetPort"
    auto const form = entry.is_string() ? entry.get<std::string>() : std::string();
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Cuts at each colon: "a:443:b:8443" gives "a", "443" and "b" here, and the rest, "8443", is
    // added after the loop. An IPv6 address has colons of its own, gives more than four parts and
    // is refused.
    for (auto end = form.find(':'); end != std::string::npos; end = form.find(':', start)) {
        parts.push_back(form.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(form.substr(start));
    auto port = [&](std::string const& digits) -> std::uint16_t {
        // The length and digit tests must come before std::stoi, which throws on text without
        // digits or on a number too large for int. Five digits reach at most 99999, so "70000"
        // converts and is then refused by the upper bound, while "00080" is accepted as 80.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos
            || std::stoi(digits) < 1 || std::stoi(digits) > 65535) {
            refuseRunFile(file, "\"connectTo\" holds " + entry.dump() + ", not host:port:host:port");
        }
        return static_cast<std::uint16_t>(std::stoi(digits));
    };
    // Must precede the return, which indexes parts up to 3.
    if (parts.size() != 4) {
        refuseRunFile(file, "\"connectTo\" holds " + entry.dump() + ", not host:port:host:port");
    }
    return { parts[0], port(parts[1]), parts[2], port(parts[3]) };
}

} // namespace

RunServiceConfiguration RunServiceConfiguration::load(std::filesystem::path const& file)
{
    // Declared outside the try so that the content outlives it; it is set below because the
    // handler never returns.
    std::optional<files::Bytes> bytes;
    try {
        bytes = files::readFile(file);
    } catch (std::exception const& error) {
        refuseRunFile(file, error.what());
    }
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value. An array or a bare number parses well and is caught by the object test.
    auto const document = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        refuseRunFile(file, "not a JSON object");
    }
    RunServiceConfiguration configuration;
    configuration.authURL = runFileText(document, "authURL", file);
    configuration.anonKey = runFileText(document, "anonKey", file);
    // Only an absent key leaves the backend address unset; null or an empty text is refused.
    if (document.contains("backendURL")) {
        configuration.backendURL = runFileText(document, "backendURL", file);
    }
    configuration.allowedHosts = runFileHosts(document, "BackendAllowedHosts", file);
    if (auto trusted = document.find("trustedAuthority"); trusted != document.end()) {
        if (!trusted->is_object()) {
            refuseRunFile(file, "\"trustedAuthority\" must be an object with \"file\" and \"hosts\"");
        }
        configuration.authorityFile = runFileText(*trusted, "file", file);
        configuration.authorityHosts = runFileHosts(*trusted, "hosts", file);
        // A missing "hosts" and an empty one both arrive here as an empty list. Refusing them
        // keeps an authority from being loaded without the hosts that limit it.
        if (configuration.authorityHosts.empty()) {
            refuseRunFile(file, "\"trustedAuthority\" must name the hosts it is trusted for");
        }
    }
    if (auto list = document.find("connectTo"); list != document.end()) {
        if (!list->is_array()) {
            refuseRunFile(file, "\"connectTo\" must be a list");
        }
        for (auto const& entry : *list) {
            configuration.connectTo.push_back(runFileConnection(entry, file));
        }
    }
    if (auto ai = document.find("aiTransforms"); ai != document.end()) {
        if (!ai->is_boolean()) {
            refuseRunFile(file, "\"aiTransforms\" must be true or false");
        }
        configuration.aiTransforms = ai->get<bool>();
    }
    // Built only to be validated: a setting that validate() rejects is reported now, under this
    // file's name, and not when a client is first made from it.
    try {
        configuration.httpConfiguration().validate();
    } catch (std::exception const& error) {
        refuseRunFile(file, error.what());
    }
    return configuration;
}

DefaultsValue::Dictionary RunServiceConfiguration::runDefaults() const
{
    DefaultsValue::Dictionary values;
    values.emplace(std::string(supabaseURLDefaultsKey), DefaultsValue(authURL));
    values.emplace(std::string(supabaseAnonKeyDefaultsKey), DefaultsValue(anonKey));
    // Without a backend address its key is left out altogether, so the dictionary has two entries
    // and not a third, empty one.
    if (backendURL) {
        values.emplace(std::string(backendURLDefaultsKey), DefaultsValue(*backendURL));
    }
    return values;
}

BundleInfo RunServiceConfiguration::bundle(BundleInfo const& shipped) const
{
    auto information = shipped.information();
    // On a missing key, operator[] inserts null, which the test below replaces with an empty list,
    // as it does any other value that is not a list. The reference points into information, so the
    // hosts must be added before the move in the return.
    auto& listed = information["BackendAllowedHosts"];
    if (!listed.is_array()) {
        listed = nlohmann::json::array();
    }
    for (auto const& host : allowedHosts) {
        listed.push_back(host);
    }
    return BundleInfo(shipped.identifier(), shipped.shortVersion(), shipped.buildVersion(), std::move(information));
}

net::HttpClientConfiguration RunServiceConfiguration::httpConfiguration() const
{
    net::HttpClientConfiguration configuration;
    configuration.extraTrustedCAFile = authorityFile;
    configuration.extraTrustedCAHosts = authorityHosts;
    configuration.connectTo = connectTo;
    return configuration;
}

} // namespace lumora
