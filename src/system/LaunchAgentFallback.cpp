/*
 * Registers the application to open at login by writing a launch agent's property list and running
 * launchctl on it. Switching on writes the file and then bootstraps it; switching off boots the
 * agent out and then deletes the file. The file name, the agent's label and the bootout target all
 * derive from the bundle identifier, which keeps them in step. isInstalled() looks only at the
 * file, not at whether the agent is loaded.
 */
#include "system/LaunchAgentFallback.hpp"

#include <exception>
#include <unistd.h>

#include "platform/files/Files.hpp"
#include "platform/loginitem/ProcessLauncher.hpp"

namespace lumora {
namespace {

std::string userDomain() { return "gui/" + std::to_string(::getuid()); }

} // namespace

LaunchAgentFallback::LaunchAgentFallback(std::filesystem::path homeFolder, std::string bundleIdentifier,
    std::filesystem::path applicationPath, std::shared_ptr<loginitem::ProcessLauncher> processes)
    : homeFolder_(std::move(homeFolder))
    , bundleIdentifier_(std::move(bundleIdentifier))
    , applicationPath_(std::move(applicationPath))
    , processes_(std::move(processes))
{
}

std::filesystem::path LaunchAgentFallback::propertyListPath() const
{
    return homeFolder_ / "Library" / "LaunchAgents" / (bundleIdentifier_ + ".plist");
}

bool LaunchAgentFallback::isInstalled() const
{
    try {
        return files::fileExists(propertyListPath());
    } catch (std::exception const&) {
        return false;
    }
}

loginitem::PropertyList LaunchAgentFallback::propertyList() const
{
    using loginitem::PropertyList;
    // RunAtLoad starts the program whenever the agent is loaded, so `open` runs on the bootstrap
    // in setEnabled() as well as at login.
    return { PropertyList::Dictionary {
        { "Label", { bundleIdentifier_ } },
        { "ProgramArguments",
            { PropertyList::Array { { std::string("/usr/bin/open") }, { applicationPath_.string() } } } },
        { "RunAtLoad", { true } },
    } };
}

void LaunchAgentFallback::setEnabled(bool enabled)
{
    auto const path = propertyListPath();
    if (enabled) {
        files::createDirectories(path.parent_path());
        // Serialized before the write, so that a failure here leaves an existing file as it was.
        auto const bytes = loginitem::xmlPropertyList(propertyList());
        // Readable by the session's agent loader, as the user's other agents are.
        files::atomicWrite(path, bytes, files::FileProtection::none);
        // launchctl reads the file at this path, so it has to be written by now.
        runLaunchctl({ "bootstrap", userDomain(), path.string() });
    } else {
        // The agent is addressed by its label, not its path: user 501 gives "gui/501/" followed by
        // the bundle identifier.
        runLaunchctl({ "bootout", userDomain() + "/" + bundleIdentifier_ });
        if (files::fileExists(path)) {
            files::removeFile(path);
        }
    }
}

void LaunchAgentFallback::runLaunchctl(std::vector<std::string> const& arguments)
{
    processes_->run(launchctlPath, arguments);
}

} // namespace lumora
