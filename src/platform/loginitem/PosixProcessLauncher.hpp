#pragma once

#include "platform/loginitem/ProcessLauncher.hpp"

namespace lumora::loginitem {

// Starts the child with posix_spawn in this process's environment.
class PosixProcessLauncher final : public ProcessLauncher {
public:
    int run(std::filesystem::path const& executable, std::vector<std::string> const& arguments) override;
};

} // namespace lumora::loginitem
