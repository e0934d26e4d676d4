#pragma once

#include <filesystem>
#include <mutex>

#include "platform/keychain/KeychainBackend.hpp"

namespace lumora::keychain {

// Items kept in one owner-only file, "items.json" in the "Keychain" folder (0700) of the application's
// folder, replaced by atomic rename at every change. Used where no desktop secret service runs; it
// is weaker than one (anyone with the user's file access reads it), which is said once in the log.
// A store file that cannot be read or parsed is never replaced: every call then fails.
class FileKeychainBackend final : public KeychainBackend {
public:
    static constexpr char const* folderName = "Keychain";
    static constexpr char const* fileName = "items.json";

    // `applicationFolder` is where the "Keychain" folder lives; nothing is read or created yet.
    explicit FileKeychainBackend(std::filesystem::path applicationFolder);

    std::filesystem::path const& fileURL() const { return fileURL_; }

    CopyResult copyMatching(GenericPasswordQuery const& query) override;
    KeychainStatus update(GenericPasswordQuery const& query, std::string_view data) override;
    KeychainStatus add(
        GenericPasswordQuery const& query, std::string_view data, ItemAccessibility accessibility) override;
    KeychainStatus remove(GenericPasswordQuery const& query) override;

private:
    std::filesystem::path folder_;
    std::filesystem::path fileURL_;
    std::mutex mutex_; // guards: the store file
    std::once_flag announced_;
};

} // namespace lumora::keychain
