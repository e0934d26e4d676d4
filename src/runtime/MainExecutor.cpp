/*
 * Runs posted work and timers one at a time, on a thread of its own after start() or by hand
 * through runUntilIdle() and advance(). Both ways pick work through takeNext(), so the order is
 * the same. One mutex covers the two queues, the timers and the stop request; work is run with it
 * released, so that it can post or cancel in turn. The owner thread is the constructing one, then
 * the loop's, then the one that joined the loop in stop().
 */
#include "runtime/MainExecutor.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace lumora {
namespace {

// A failure escaping posted work must not end the loop of the whole application; it is reported and the loop goes on.
void runReporting(std::function<void()>& work)
{
    try {
        work();
    } catch (std::exception const& error) {
        std::fprintf(stderr, "MainExecutor: posted work threw: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "MainExecutor: posted work threw a non-standard exception\n");
    }
}

} // namespace

MainExecutor::MainExecutor(Clock& clock)
    : clock_(clock)
    , manualClock_(dynamic_cast<ManualClock*>(&clock))
    , owner_(std::this_thread::get_id())
{
}

MainExecutor::~MainExecutor()
{
    // The loop is stopped first, so that it takes no more work while the queues are drained.
    stop();
    dropPending();
}

void MainExecutor::dropPending()
{
    // Dropped work can post more as it is destroyed (tasks ending as cancelled), so drain until nothing is left, and
    // destroy outside the lock.
    for (;;) {
        // Declared outside the locked block: the swapped-out work is destroyed at the end of each
        // pass, when its destructors can post again without deadlock.
        std::deque<std::function<void()>> first;
        std::deque<std::function<void()>> ready;
        std::map<TimerKey, std::function<void()>> timers;
        {
            std::lock_guard lock(mutex_);
            if (first_.empty() && ready_.empty() && timers_.empty())
                return;
            first.swap(first_);
            ready.swap(ready_);
            timers.swap(timers_);
            timerDue_.clear();
        }
    }
}

void MainExecutor::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(work));
    }
    wake_.notify_all();
}

void MainExecutor::postFirst(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        first_.push_back(std::move(work));
    }
    wake_.notify_all();
}

TimerId MainExecutor::postAfter(std::chrono::nanoseconds delay, std::function<void()> work)
{
    return postAt(clock_.uptime() + delay, std::move(work));
}

TimerId MainExecutor::postAt(std::chrono::nanoseconds uptime, std::function<void()> work)
{
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextTimerId_++;
        // The due time leads the key, so the first entry is the next timer due; the growing id
        // keeps timers due at the same time in the order they were added. timerDue_ maps the id
        // back to the due time, which cancel() needs to rebuild the key, so both maps must change
        // together.
        timers_.emplace(TimerKey { uptime, id }, std::move(work));
        timerDue_.emplace(id, uptime);
    }
    wake_.notify_all();
    return id;
}

bool MainExecutor::cancel(TimerId timer)
{
    std::function<void()> removed; // destroyed after the lock goes: it may own a task's frame
    {
        std::lock_guard lock(mutex_);
        auto due = timerDue_.find(timer);
        // A timer that has been taken to run, cancelled or dropped is no longer listed, so
        // cancelling it returns false.
        if (due == timerDue_.end())
            return false;
        auto entry = timers_.find(TimerKey { due->second, timer });
        removed = std::move(entry->second);
        timers_.erase(entry);
        timerDue_.erase(due);
    }
    return true;
}

bool MainExecutor::isCurrent() const { return owner_.load() == std::this_thread::get_id(); }

void MainExecutor::assertCurrent() const
{
    if (!isCurrent())
        throw std::logic_error("MainExecutor: main-actor state touched from another thread");
}

void MainExecutor::start()
{
    assertCurrent();
    if (thread_.joinable())
        throw std::logic_error("MainExecutor::start: the loop is already running");
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    thread_ = std::thread([this] { loop(); });
    // Also set by loop() itself: whichever thread gets on first, both the caller and the work see
    // the new owner.
    owner_ = thread_.get_id();
}

void MainExecutor::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    // Work on the loop that calls stop() cannot join its own thread; the loop ends once that work
    // returns, and the thread stays joinable.
    if (thread_.get_id() == std::this_thread::get_id())
        return;
    thread_.join();
    owner_ = std::this_thread::get_id();
}

bool MainExecutor::isRunning() const { return thread_.joinable(); }

// Expects the mutex to be held, and returns an empty function when nothing is ready. Timers come
// last: one that is due still waits until both queues are empty.
std::function<void()> MainExecutor::takeNext(std::unique_lock<std::mutex>&)
{
    for (auto* queue : { &first_, &ready_ }) {
        if (!queue->empty()) {
            auto work = std::move(queue->front());
            queue->pop_front();
            return work;
        }
    }
    if (!timers_.empty() && timers_.begin()->first.first <= clock_.uptime()) {
        auto node = timers_.extract(timers_.begin());
        timerDue_.erase(node.key().second);
        return std::move(node.mapped());
    }
    return {};
}

bool MainExecutor::runOne()
{
    std::function<void()> work;
    {
        std::unique_lock lock(mutex_);
        work = takeNext(lock);
    }
    if (!work)
        return false;
    // By hand, a failure goes to the test that drives the loop.
    work();
    return true;
}

void MainExecutor::requireManualDriving(char const* operation) const
{
    if (thread_.joinable()) {
        throw std::logic_error(std::string("MainExecutor::") + operation + ": the loop runs on its own thread");
    }
    if (!isCurrent()) {
        throw std::logic_error(std::string("MainExecutor::") + operation + ": called off the main actor");
    }
}

void MainExecutor::runUntilIdle()
{
    requireManualDriving("runUntilIdle");
    // Work posted by the work being run is run too, so this does not return while each piece posts
    // another.
    while (runOne()) { }
}

void MainExecutor::advance(std::chrono::nanoseconds duration)
{
    requireManualDriving("advance");
    if (!manualClock_)
        throw std::logic_error("MainExecutor::advance: needs a ManualClock");
    if (duration < std::chrono::nanoseconds::zero()) {
        throw std::invalid_argument(
            "MainExecutor::advance: negative duration of " + std::to_string(duration.count()) + " ns");
    }
    // Fixed before any work runs, so time that the work itself moves counts towards the duration.
    auto const end = manualClock_->uptime() + duration;
    runUntilIdle();
    // The clock stops at each due time on the way, so work sees the uptime it was due at.
    // Advancing by 10 ms from 0 with timers at 3 and 7 ms runs them at 3 and 7, then moves to 10.
    // A timer added on the way runs as well if it is due by the end.
    for (;;) {
        std::chrono::nanoseconds due;
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty())
                break;
            due = timers_.begin()->first.first;
        }
        if (due > end)
            break;
        auto const now = manualClock_->uptime();
        // An overdue timer runs without moving the clock, which would refuse the negative step.
        if (due > now)
            manualClock_->advance(due - now);
        runUntilIdle();
    }
    auto const now = manualClock_->uptime();
    if (now < end)
        manualClock_->advance(end - now);
    runUntilIdle();
}

bool MainExecutor::waitForPost(std::chrono::nanoseconds realTimeout)
{
    std::unique_lock lock(mutex_);
    // Waits in real time, whatever the clock, for work from other threads. It runs nothing, and a
    // due timer does not count.
    return wake_.wait_for(lock, realTimeout, [this] { return !first_.empty() || !ready_.empty(); });
}

void MainExecutor::loop()
{
    owner_ = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    // Checked between pieces of work: a stop lets the current one finish and leaves the rest
    // queued.
    while (!stopRequested_) {
        if (auto work = takeNext(lock)) {
            lock.unlock();
            runReporting(work);
            // Destroyed while the lock is still released, since what the work owns may post or
            // cancel as it goes.
            work = nullptr;
            lock.lock();
            continue;
        }
        if (timers_.empty()) {
            wake_.wait(lock);
        } else {
            // Waking early, for a new post or for no reason, is harmless: the next pass looks at
            // the queues and the first timer afresh.
            wake_.wait_for(lock, timers_.begin()->first.first - clock_.uptime());
        }
    }
}

} // namespace lumora
