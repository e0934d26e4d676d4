/*
 * Selects the keychain backend at run time and names the choice for the log. The one-argument
 * choose() asks the session bus and passes the answer to the other overload, which creates the
 * matching backend.
 */
#include "platform/keychain/KeychainStoreChoice.hpp"

#include "platform/keychain/FileKeychainBackend.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"

namespace lumora::keychain {

KeychainStoreChoice KeychainStoreChoice::choose(std::filesystem::path const& applicationFolder)
{
    // Availability is asked once per call; the returned choice does not change if the service
    // appears or stops later.
    return choose(applicationFolder, SecretServiceKeychainBackend::isAvailable());
}

KeychainStoreChoice KeychainStoreChoice::choose(
    std::filesystem::path const& applicationFolder, bool secretServiceAvailable)
{
    if (secretServiceAvailable) {
        return { Kind::secretService, std::make_shared<SecretServiceKeychainBackend>() };
    }
    return { Kind::file, std::make_shared<FileKeychainBackend>(applicationFolder) };
}

std::string_view KeychainStoreChoice::description() const
{
    switch (kind) {
    case Kind::secretService:
        return "secrets are kept by the desktop's Secret Service";
    case Kind::file:
        return "no desktop Secret Service on the session bus: secrets are kept in an owner-only file";
    }
    // Reached only if kind holds a value outside the enum.
    return {};
}

} // namespace lumora::keychain
