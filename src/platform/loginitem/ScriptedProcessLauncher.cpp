/*
 * Plays program launches from a map of paths to functions and keeps a log of the calls. A run is
 * logged and its function looked up under the mutex, then the function is called with the mutex
 * released.
 */
#include "platform/loginitem/ScriptedProcessLauncher.hpp"

#include "platform/loginitem/LoginItemError.hpp"

namespace lumora::loginitem {

void ScriptedProcessLauncher::install(std::filesystem::path const& executable, Behaviour behaviour)
{
    std::scoped_lock lock(mutex_);
    programs_[executable] = std::move(behaviour);
}

void ScriptedProcessLauncher::install(std::filesystem::path const& executable, int status)
{
    install(executable, [status](std::vector<std::string> const&) { return status; });
}

std::vector<ScriptedProcessLauncher::Invocation> ScriptedProcessLauncher::invocations() const
{
    std::scoped_lock lock(mutex_);
    return invocations_;
}

int ScriptedProcessLauncher::run(std::filesystem::path const& executable, std::vector<std::string> const& arguments)
{
    Behaviour behaviour;
    {
        std::scoped_lock lock(mutex_);
        invocations_.push_back({ executable, arguments });
        // A relative path fails to start even when it was installed under that same path.
        if (auto const found = programs_.find(executable); found != programs_.end() && executable.is_absolute()) {
            // Copied, so that another thread may replace the program while this run still uses the
            // old behaviour.
            behaviour = found->second;
        }
    }
    // Also true for a program installed with an empty function.
    if (!behaviour) {
        throw LoginItemError(LoginItemError::Kind::launchFailed, executable.string() + ": No such file or directory");
    }
    // Outside the lock: a behaviour may take as long as the program it plays.
    return behaviour(arguments);
}

} // namespace lumora::loginitem
