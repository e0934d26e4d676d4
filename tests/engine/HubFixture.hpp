#pragma once

#include "ScopedEnvironment.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/HubExecutors.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/LoopbackHub.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// The error of type E that `work` throws; a test fails on any other outcome.
template <typename E>
E thrownBy(std::function<void()> const& work)
{
    try {
        work();
    } catch (E const& caught) {
        return caught;
    }
    throw std::logic_error("expected an error that was not thrown");
}

// Environment changes made during a test, undone in reverse order at its end.
class EnvironmentChanges {
public:
    EnvironmentChanges() = default;
    EnvironmentChanges(EnvironmentChanges const&) = delete;
    EnvironmentChanges& operator=(EnvironmentChanges const&) = delete;
    ~EnvironmentChanges()
    {
        while (!scopes_.empty()) {
            scopes_.pop_back();
        }
    }

    void set(std::string const& name, std::optional<std::string> const& value)
    {
        scopes_.push_back(std::make_unique<ScopedEnvironment>(ScopedEnvironment::Values { { name, value } }));
    }

private:
    std::vector<std::unique_ptr<ScopedEnvironment>> scopes_;
};

inline std::string readFile(std::filesystem::path const& at)
{
    std::ifstream in(at, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeFile(std::filesystem::path const& at, std::string const& bytes)
{
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at, std::ios::binary) << bytes;
}

// The hub client pointed at a loopback hub, transfers on a small pool, and retry waits on a loop nobody drives: a test
// that reaches a wait would hang, so tests that retry run one attempt at a time or drive the loop themselves.
class HubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.set("HF_TOKEN", std::nullopt);
        environment.set("HUGGING_FACE_HUB_TOKEN", std::nullopt);
        environment.set("HUGGINGFACEHUB_API_TOKEN", std::nullopt);
        environment.set("https_proxy", std::nullopt);
        environment.set("http_proxy", std::nullopt);
        ModelRegistry::setBaseURL(hub.baseURL());
        ModelHub::setSessionConfiguration(hub.clientConfiguration());
        ModelHub::setOfflineMode(false);
        HubExecutors::use(pool, timers);
    }

    void TearDown() override
    {
        HubExecutors::useDefaults();
        ModelRegistry::setBaseURL(std::nullopt);
        ModelHub::setOfflineMode(false);
        ModelHub::setSessionConfiguration({});
    }

    std::vector<std::string> logLines() const { return sink->messages(); }

    EnvironmentChanges environment;
    lumora::test::LoopbackHub hub;
    lumora::test::TemporaryFolder folder { "velquor-hub" };
    lumora::ThreadPool pool { 2 };
    lumora::ManualClock clock;
    lumora::MainExecutor timers { clock };
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
};

} // namespace velquor::test
