#pragma once

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumora::test {

// lumora-accounts started as a real child over a private home, with its errors on a pipe.
class ServiceChild {
public:
    ServiceChild(std::filesystem::path const& home, std::vector<std::string> extraArguments = {})
    {
        std::vector<std::string> arguments { LUMORA_ACCOUNTS_PROGRAM, "--run-folder", runFolder_.path().string() };
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        child_ = std::make_unique<ChildProcess>(ChildProcess::Options { arguments,
            { { "HOME", home.string() }, { "XDG_DATA_HOME", "" }, { "XDG_CONFIG_HOME", "" } }, false, true, 2, false });
    }

    // Its first line once it listens ("Lumora accounts: …"); nothing when it ended or took over 30 s.
    std::optional<std::string> readyLine() { return child_->readLine(std::chrono::seconds(30)); }
    std::optional<std::string> errorLine() { return child_->readPassedLine(std::chrono::seconds(30)); }
    std::filesystem::path configurationFile() const { return runFolder_ / "service.json"; }
    std::filesystem::path const& runFolder() const { return runFolder_.path(); }
    ChildProcess& process() { return *child_; }

private:
    TemporaryFolder runFolder_ { "lumora-service-run" };
    std::unique_ptr<ChildProcess> child_;
};

} // namespace lumora::test
