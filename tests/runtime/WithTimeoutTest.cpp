#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"
#include "runtime/WithTimeout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;

class Timeouts : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main{clock};
    std::vector<std::string> steps;

    Task<std::string> slowRead(std::chrono::nanoseconds duration) {
        co_await sleepFor(main, duration);
        steps.push_back("read done");
        co_return "session";
    }

    // Runs `body` as a spawned task and records how it ended.
    template <typename Body>
    [[nodiscard]] TaskHandle run(Body body) {
        return spawn(main, [](Timeouts& self, Body body) -> Task<void> {
            try {
                self.steps.push_back("got " + co_await body());
            } catch (const TimeoutError& error) {
                self.steps.push_back(error.what());
            } catch (const std::runtime_error& error) {
                self.steps.push_back(std::string("error ") + error.what());
            }
        }(*this, body));
    }
};

TEST_F(Timeouts, WorkFinishingFirstGivesItsValue) {
    TaskHandle handle = run([this] { return withTimeout(main, 5s, slowRead(2s)); });
    main.advance(10s);
    EXPECT_EQ(steps, (std::vector<std::string>{"read done", "got session"}));
    EXPECT_FALSE(handle.error());
}

TEST_F(Timeouts, LimitPassingFirstThrowsAndCancelsTheWork) {
    TaskHandle handle = run([this] { return withTimeout(main, 5s, slowRead(20s)); });
    main.advance(5s);
    EXPECT_EQ(steps, (std::vector<std::string>{"Timed out after 5000 ms"}));
    main.advance(60s);
    EXPECT_EQ(steps.size(), 1u);  // the cancelled read never went on
    EXPECT_TRUE(handle.isDone());
}

TEST_F(Timeouts, WorkFailureComesBackUnchanged) {
    auto failingRead = [this]() -> Task<std::string> {
        co_await sleepFor(main, 1s);
        throw std::runtime_error("keychain locked");
    };
    TaskHandle handle = run([&] { return withTimeout(main, 5s, failingRead()); });
    main.advance(10s);
    EXPECT_EQ(steps, (std::vector<std::string>{"error keychain locked"}));
}

TEST_F(Timeouts, CancellingTheCallerCancelsTheWorkAtOnce) {
    TaskHandle handle = run([this] { return withTimeout(main, 5s, slowRead(20s)); });
    main.advance(1s);
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_THROW(std::rethrow_exception(handle.error()), CancelledError);
    main.advance(60s);
    EXPECT_TRUE(steps.empty());
}

TEST_F(Timeouts, VoidWorkWithinTheLimit) {
    auto write = [this]() -> Task<void> {
        co_await sleepFor(main, 1s);
        steps.push_back("written");
    };
    TaskHandle handle = spawn(main, withTimeout(main, 2s, write()));
    main.advance(2s);
    EXPECT_EQ(steps, (std::vector<std::string>{"written"}));
    EXPECT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.error());
}

}  // namespace
}  // namespace lumora
