#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "platform/loginitem/ProcessLauncher.hpp"

namespace lumora::loginitem {

// Test double: only the programs the test installs exist. Each run is recorded; an installed program answers
// with what its behaviour returns (or throws), any other path fails to start, as a missing program does.
class ScriptedProcessLauncher final : public ProcessLauncher {
public:
    struct Invocation {
        std::filesystem::path executable;
        std::vector<std::string> arguments;

        friend bool operator==(Invocation const&, Invocation const&) = default;
    };
    using Behaviour = std::function<int(std::vector<std::string> const& arguments)>;

    // Installs (or replaces) a program.
    void install(std::filesystem::path const& executable, Behaviour behaviour);
    // Installs a program that always exits with `status`.
    void install(std::filesystem::path const& executable, int status);

    // Every run so far, started or not, in order.
    std::vector<Invocation> invocations() const;

    int run(std::filesystem::path const& executable, std::vector<std::string> const& arguments) override;

private:
    mutable std::mutex mutex_; // guards: programs_, invocations_
    std::map<std::filesystem::path, Behaviour> programs_;
    std::vector<Invocation> invocations_;
};

} // namespace lumora::loginitem
