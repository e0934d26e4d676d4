#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/keychain/KeychainBackend.hpp"

namespace lumora::keychain {

// Which keychain the application uses: the desktop's Secret Service where a session bus offers one, otherwise
// the owner-only file in the application's folder. The caller logs once which store it got (`description`).
struct KeychainStoreChoice {
    enum class Kind { secretService, file };

    Kind kind;
    std::shared_ptr<KeychainBackend> backend;

    // Decides from what the session offers now; `applicationFolder` is where a file store would live.
    static KeychainStoreChoice choose(std::filesystem::path const& applicationFolder);
    // The same decision with the Secret Service's availability given (for tests).
    static KeychainStoreChoice choose(std::filesystem::path const& applicationFolder, bool secretServiceAvailable);

    // A log line naming the store, without any secret or path.
    std::string_view description() const;
};

} // namespace lumora::keychain
