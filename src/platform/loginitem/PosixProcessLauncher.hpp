#pragma once

#include "platform/loginitem/ProcessLauncher.hpp"

namespace lumora::loginitem {

// Starts the child as a ChildProcess in this process's environment and standard streams.
class PosixProcessLauncher final : public ProcessLauncher {
public:
    int run(std::filesystem::path const& executable, std::vector<std::string> const& arguments) override;
};

} // namespace lumora::loginitem
