#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::permissions {

// Opens a pane of the system's privacy settings, given its address. Any thread.
class PrivacySettingsOpener {
public:
    virtual ~PrivacySettingsOpener() = default;
    // Whether the address could be handed over; nothing more is known of the outcome.
    virtual bool open(std::string const& address) = 0;
};

// This desktop has no such settings panes: each request is kept (and logged) for whoever shows it,
// which is also what tests read.
class RecordingPrivacySettingsOpener final : public PrivacySettingsOpener {
public:
    bool open(std::string const& address) override;
    std::vector<std::string> requests() const;

private:
    mutable std::mutex mutex_; // guards: requests_
    std::vector<std::string> requests_;
};

// Asks for the privacy pane named by `anchor` ("Privacy_Microphone"...); the outcome is ignored.
void openPrivacySettingsPane(PrivacySettingsOpener& opener, std::string_view anchor);

} // namespace lumora::permissions
