#include "runtime/SyncWait.hpp"

#include "runtime/detail/Root.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace lumora {

namespace detail {

// Gives the driving code a way to wait for posted work without opening that to everyone.
class MainExecutorAccess {
public:
    static bool waitForPost(MainExecutor& executor, std::chrono::nanoseconds realTimeout)
    {
        return executor.waitForPost(realTimeout);
    }
};

namespace {

// Real time allowed without any posted work before a hand-driven wait is declared stuck. Generous: on a loaded
// machine one request over loopback (a TLS handshake, a password digest) has taken more than five seconds.
constexpr std::chrono::seconds stuckAfter { 30 };

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    // guards: finished, error
    bool finished = false;
    std::exception_ptr error;

    bool isFinished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    std::exception_ptr wait()
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return finished; });
        return error;
    }
};

} // namespace

std::exception_ptr runToCompletion(Task<void> task, MainExecutor* executor)
{
    auto state = std::make_shared<RootState>();
    auto completion = std::make_shared<Completion>();
    state->onCompletion([completion](std::exception_ptr error) {
        {
            std::lock_guard lock(completion->mutex);
            completion->finished = true;
            completion->error = error;
        }
        completion->done.notify_all();
    });
    Resumption start = startRoot(std::move(task), state);

    if (!executor) {
        start();
        return completion->wait();
    }
    executor->post(std::move(start).intoFunction());
    if (executor->isRunning())
        return completion->wait();

    for (;;) {
        executor->runUntilIdle();
        if (completion->isFinished())
            return completion->wait();
        if (!MainExecutorAccess::waitForPost(*executor, stuckAfter)) {
            state->requestStop();
            throw std::logic_error(
                "syncWait: the task waits for something that never comes (a timer that is not due? use advance)");
        }
    }
}

} // namespace detail

} // namespace lumora
