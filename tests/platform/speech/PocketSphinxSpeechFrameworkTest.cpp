#include "platform/speech/PocketSphinxSpeechFramework.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace lumora::speech {
namespace {

using namespace std::chrono_literals;

// Fulfils its promise when destroyed: the framework's load step goes with the decoding thread's state.
struct Farewell {
    std::promise<void> gone;
    ~Farewell() { gone.set_value(); }
};

TEST(PocketSphinxSpeechFramework, GoingAwayNeverWaitsForAModelLoad)
{
    std::promise<void> loadStarted;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto farewell = std::make_shared<Farewell>();
    auto threadEnded = farewell->gone.get_future();
    // Paths that do not exist: once released, the load fails at once instead of reading a real model.
    PocketSphinxSpeechFramework::ModelPaths const missing { "/nonexistent/hmm", "/nonexistent/lm",
        "/nonexistent/dict" };
    auto framework = std::make_unique<PocketSphinxSpeechFramework>(
        missing, [&loadStarted, released, farewell = std::move(farewell)] {
            loadStarted.set_value();
            released.wait();
        });
    framework->prewarm();
    loadStarted.get_future().wait();

    auto destroyed = std::async(std::launch::async, [&framework] { framework.reset(); });
    // Bounded only so that a destructor that waits for the load fails the test instead of hanging it.
    EXPECT_EQ(destroyed.wait_for(60s), std::future_status::ready) << "the destructor waited for the load";

    release.set_value();
    destroyed.wait();
    threadEnded.wait(); // the abandoned load ended and let go of what it held
}

} // namespace
} // namespace lumora::speech
