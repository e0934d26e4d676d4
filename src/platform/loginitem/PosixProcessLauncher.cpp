#include "platform/loginitem/PosixProcessLauncher.hpp"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/loginitem/LoginItemError.hpp"

extern char** environ;

namespace lumora::loginitem {

int PosixProcessLauncher::run(std::filesystem::path const& executable, std::vector<std::string> const& arguments)
{
    if (!executable.is_absolute()) {
        throw LoginItemError(LoginItemError::Kind::launchFailed, executable.string() + ": not an absolute path");
    }
    auto const program = executable.string();
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    if (int const error = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ); error != 0) {
        throw LoginItemError(LoginItemError::Kind::launchFailed, program + ": " + std::strerror(error));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw LoginItemError(LoginItemError::Kind::launchFailed, program + ": " + std::strerror(errno));
        }
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

} // namespace lumora::loginitem
