#include "runtime/WithTimeout.hpp"

#include "runtime/Errors.hpp"
#include "runtime/detail/Root.hpp"

#include <mutex>

namespace lumora::detail {

// Shared by the timer, the inner chain's completion, the stop callback and the waiting frame; the first of them takes
// the resumption of the waiting frame and posts it to the executor.
struct TimeoutRace {
    TimeoutRace(MainExecutor& executor, TimeoutAwaiter* awaiter) : executor(executor), awaiter(awaiter) {}

    void finish(TimeoutAwaiter::Outcome outcome, std::exception_ptr error) {
        Resumption resume;
        std::shared_ptr<RootState> toStop;
        {
            std::lock_guard lock(mutex);
            if (!armed) {
                stoppedBeforeArming = true;
                return;
            }
            if (!resumption) return;
            resume = std::move(resumption);
            awaiter->outcome_ = outcome;
            awaiter->error_ = std::move(error);
            executor.cancel(timer);
            if (outcome != TimeoutAwaiter::Outcome::completed) toStop = inner.lock();
        }
        if (toStop) toStop->requestStop();
        executor.post(std::move(resume).intoFunction());
    }

    MainExecutor& executor;
    TimeoutAwaiter* awaiter;  // valid while `resumption` is held
    std::mutex mutex;
    // guards: resumption, inner, timer, armed, stoppedBeforeArming, awaiter->outcome_, awaiter->error_
    Resumption resumption;
    std::weak_ptr<RootState> inner;
    TimerId timer = 0;
    bool armed = false;
    bool stoppedBeforeArming = false;
};

void TimeoutAwaiter::OnStop::operator()() const noexcept {
    if (auto locked = race.lock()) locked->finish(Outcome::cancelled, nullptr);
}

bool TimeoutAwaiter::suspend(Resumption resumption, std::stop_token token) {
    if (token.stop_requested()) {
        resumption.release();
        outcome_ = Outcome::cancelled;
        return false;
    }
    auto race = std::make_shared<TimeoutRace>(executor_, this);
    race->resumption = std::move(resumption);
    onStop_.emplace(token, OnStop{race});

    auto innerState = std::make_shared<RootState>();
    Resumption start;
    {
        std::lock_guard lock(race->mutex);
        if (race->stoppedBeforeArming) {
            race->resumption.release();
            outcome_ = Outcome::cancelled;
            return false;
        }
        race->inner = innerState;
        start = startRoot(std::move(inner_), innerState);
        race->timer = executor_.postAfter(limit_, [race] { race->finish(Outcome::timedOut, nullptr); });
        race->armed = true;
    }
    // From here the waiting frame may resume on another thread: only locals are used.
    innerState->onCompletion([race](std::exception_ptr error) { race->finish(Outcome::completed, error); });
    start();
    return true;
}

void TimeoutAwaiter::await_resume() const {
    switch (outcome_) {
        case Outcome::timedOut:
            throw TimeoutError(limit_);
        case Outcome::cancelled:
            throw CancelledError{};
        case Outcome::completed:
            if (error_) std::rethrow_exception(error_);
            return;
    }
}

}  // namespace lumora::detail

namespace lumora {

Task<void> withTimeout(MainExecutor& executor, std::chrono::nanoseconds limit, Task<void> task) {
    co_await detail::TimeoutAwaiter(executor, limit, std::move(task));
}

}  // namespace lumora
