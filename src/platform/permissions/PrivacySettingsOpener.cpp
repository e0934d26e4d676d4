/*
 * Builds the address of a privacy pane from a checked anchor and hands it to an opener; the
 * recording opener logs and stores it.
 */
#include "platform/permissions/PrivacySettingsOpener.hpp"

#include <algorithm>

#include "platform/log/Logger.hpp"

namespace lumora::permissions {

bool RecordingPrivacySettingsOpener::open(std::string const& address)
{
    Logger("com.orvalin.desktop", "Permissions").info("privacy settings requested: " + address);
    std::lock_guard lock(mutex_);
    requests_.push_back(address);
    return true;
}

std::vector<std::string> RecordingPrivacySettingsOpener::requests() const
{
    // The copy is made under the lock, so the caller can read it while other threads go on calling
    // open.
    std::lock_guard lock(mutex_);
    return requests_;
}

void openPrivacySettingsPane(PrivacySettingsOpener& opener, std::string_view anchor)
{
    // An anchor is a plain name; anything that could change the address's meaning is refused.
    bool const plain = !anchor.empty() && std::all_of(anchor.begin(), anchor.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain) {
        return;
    }
    opener.open("x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?" + std::string(anchor));
}

} // namespace lumora::permissions
