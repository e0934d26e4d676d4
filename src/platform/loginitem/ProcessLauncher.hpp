#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumora::loginitem {

// Runs a program as a child process, from an argument vector that reaches it unchanged (never through a shell).
// May run on any thread; blocks that thread until the child exits.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Starts `executable` (an absolute path, not searched for) with `arguments` after the program's own name and
    // waits for it. Returns its exit status, or 128 plus the signal's number when a signal ended it. Throws
    // LoginItemError(launchFailed) when it cannot be started.
    virtual int run(std::filesystem::path const& executable, std::vector<std::string> const& arguments) = 0;
};

} // namespace lumora::loginitem
