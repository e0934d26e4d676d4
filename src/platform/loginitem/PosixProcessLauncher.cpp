#include "platform/loginitem/PosixProcessLauncher.hpp"

#include "platform/loginitem/LoginItemError.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ProcessError.hpp"

namespace lumora::loginitem {

int PosixProcessLauncher::run(std::filesystem::path const& executable, std::vector<std::string> const& arguments)
{
    if (!executable.is_absolute()) {
        throw LoginItemError(LoginItemError::Kind::launchFailed, executable.string() + ": not an absolute path");
    }
    std::unique_ptr<process::ChildProcess> child;
    try {
        child = process::ChildProcess::launch(executable, arguments, process::StandardStreams::inherited);
    } catch (process::ProcessError const& error) {
        throw LoginItemError(LoginItemError::Kind::launchFailed, error.detail());
    }
    auto const exit = child->waitForExit();
    return exit.reason == process::TerminationReason::uncaughtSignal ? 128 + exit.status : exit.status;
}

} // namespace lumora::loginitem
