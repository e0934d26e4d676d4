#pragma once

#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace lumora {

class ManualClock;

namespace detail {
class MainExecutorAccess;
}

using TimerId = std::uint64_t;

// The main actor's run loop: posted work and timers (in the clock's uptime) run one at a time on one thread.
// post, postAfter, postAt and cancel may run from any thread; start, stop, runUntilIdle and advance are called by the
// thread that owns the loop (the one that built it, or that called stop last).
//
// Two ways to drive it: start() runs the loop on an owned thread until stop(); tests call runUntilIdle() and
// advance() on their own thread, with a ManualClock, so that long timers fire in microseconds.
class MainExecutor final : public Executor {
public:
    explicit MainExecutor(Clock& clock);
    // Stops the loop, then drops the work and timers still pending; tasks waiting on them end as cancelled.
    ~MainExecutor() override;

    MainExecutor(MainExecutor const&) = delete;
    MainExecutor& operator=(MainExecutor const&) = delete;

    Clock& clock() const noexcept { return clock_; }

    void post(std::function<void()> work) override;
    // Before the posted work and the due timers, in the order of such calls.
    void postFirst(std::function<void()> work) override;
    // Timers run in order of due time, then of insertion. A timer due now or earlier runs at the next turn.
    TimerId postAfter(std::chrono::nanoseconds delay, std::function<void()> work);
    TimerId postAt(std::chrono::nanoseconds uptime, std::function<void()> work);
    // Returns whether the timer was still pending (it will then never run).
    bool cancel(TimerId timer);

    bool isCurrent() const override;
    // Throws std::logic_error when called off the main actor; model mutators call it first.
    void assertCurrent() const;

    // Production: runs the loop on an owned thread, which becomes the main actor.
    void start();
    // Asks the loop to end after the work it runs, and joins it; the calling thread becomes the main actor again.
    // Called from the loop itself it only asks; the join happens in the next stop() or the destructor.
    void stop();
    bool isRunning() const;

    // Driving by hand (not while started): runs posted work and due timers until none is left.
    void runUntilIdle();
    // Driving by hand with a ManualClock: moves the clock to each timer due within `duration`, in order, running it and
    // the work it posts, then to the end of `duration`.
    void advance(std::chrono::nanoseconds duration);

private:
    friend class detail::MainExecutorAccess;

    using TimerKey = std::pair<std::chrono::nanoseconds, TimerId>;

    void requireManualDriving(char const* operation) const;
    bool runOne();
    std::function<void()> takeNext(std::unique_lock<std::mutex>& lock);
    bool waitForPost(std::chrono::nanoseconds realTimeout);
    void loop();
    void dropPending();

    Clock& clock_;
    ManualClock* manualClock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // guards: first_, ready_, timers_, timerDue_, nextTimerId_, stopRequested_
    std::deque<std::function<void()>> first_;
    std::deque<std::function<void()>> ready_;
    std::map<TimerKey, std::function<void()>> timers_;
    std::unordered_map<TimerId, std::chrono::nanoseconds> timerDue_;
    TimerId nextTimerId_ = 1;
    bool stopRequested_ = false;

    std::thread thread_;
    std::atomic<std::thread::id> owner_;
};

} // namespace lumora
