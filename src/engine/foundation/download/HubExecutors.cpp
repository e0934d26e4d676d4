/*
 * Hands out the executor for blocking transfers and the timer loop: the pair a host chose, or a
 * default pair built on first request. Two atomic pointers hold the choice, and null selects the
 * default. They are stored one after the other, so the pair as a whole does not change atomically.
 */
#include "engine/foundation/download/HubExecutors.hpp"

#include "runtime/ThreadPool.hpp"

#include <atomic>

namespace velquor {

namespace {

// Enough for a few downloads at once; each transfer blocks one thread.
constexpr std::size_t defaultTransferThreads = 4;

struct Defaults {
    lumora::ThreadPool transfers { defaultTransferThreads };
    lumora::MainExecutor timers { lumora::SystemClock::shared() };

    // The destructor body runs before the members are destroyed, so the loop is stopped while
    // `transfers` still exists.
    Defaults() { timers.start(); }
    ~Defaults() { timers.stop(); }

    static Defaults& shared()
    {
        static Defaults defaults;
        return defaults;
    }
};

std::atomic<lumora::Executor*> chosenTransfers { nullptr };
std::atomic<lumora::MainExecutor*> chosenTimers { nullptr };

} // namespace

lumora::Executor& HubExecutors::transfers()
{
    if (auto* chosen = chosenTransfers.load()) {
        return *chosen;
    }
    return Defaults::shared().transfers;
}

lumora::MainExecutor& HubExecutors::timers()
{
    if (auto* chosen = chosenTimers.load()) {
        return *chosen;
    }
    return Defaults::shared().timers;
}

void HubExecutors::use(lumora::Executor& transfers, lumora::MainExecutor& timers)
{
    chosenTransfers = &transfers;
    chosenTimers = &timers;
}

void HubExecutors::useDefaults()
{
    chosenTransfers = nullptr;
    chosenTimers = nullptr;
}

} // namespace velquor
