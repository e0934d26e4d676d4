#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/loginitem/PropertyList.hpp"

namespace lumora {

namespace loginitem {
class ProcessLauncher;
}

// Opens the application at login through a per-user launch agent, when the login service cannot. Its property list
// is "Library/LaunchAgents/<bundle identifier>.plist" in the home folder; the agent is loaded and unloaded by
// "/bin/launchctl", whose exit status is not examined (an agent already loaded, or not loaded, is no failure).
// Blocks its caller while the child runs.
class LaunchAgentFallback {
public:
    static constexpr char const* launchctlPath = "/bin/launchctl";

    // `applicationPath` is what the agent opens; `processes` starts launchctl.
    LaunchAgentFallback(std::filesystem::path homeFolder, std::string bundleIdentifier,
        std::filesystem::path applicationPath, std::shared_ptr<loginitem::ProcessLauncher> processes);

    std::filesystem::path propertyListPath() const;
    // Whether the property list file is there; a file that cannot be looked at counts as absent.
    bool isInstalled() const;
    // The agent's description: "Label", "ProgramArguments" and "RunAtLoad".
    loginitem::PropertyList propertyList() const;

    // On: writes the property list (creating its folder) and bootstraps it into the user's session. Off: boots the
    // agent out, then deletes the file if present. Throws FileError, or LoginItemError for the property list or
    // when launchctl cannot be started.
    void setEnabled(bool enabled);

private:
    void runLaunchctl(std::vector<std::string> const& arguments);

    std::filesystem::path homeFolder_;
    std::string bundleIdentifier_;
    std::filesystem::path applicationPath_;
    std::shared_ptr<loginitem::ProcessLauncher> processes_;
};

} // namespace lumora
