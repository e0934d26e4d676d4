#include "runtime/WithTimeout.hpp"

#include "runtime/Errors.hpp"
#include "runtime/detail/Root.hpp"

#include <mutex>

namespace lumora::detail {

// Shared by the timer, the inner chain's completion, the stop callback and the waiting frame. The timer or a stop
// only decides the outcome and stops the inner chain; the waiting frame is resumed once that chain has ended, so the
// work never outlives the frames it may write into.
struct TimeoutRace {
    TimeoutRace(MainExecutor& executor, TimeoutAwaiter* awaiter)
        : executor(executor)
        , awaiter(awaiter)
    {
    }

    void stopInner(TimeoutAwaiter::Outcome outcome)
    {
        std::shared_ptr<RootState> toStop;
        {
            std::lock_guard lock(mutex);
            if (!armed) {
                stoppedBeforeArming = true;
                return;
            }
            if (decided)
                return;
            decided = true;
            awaiter->outcome_ = outcome;
            executor.cancel(timer);
            toStop = inner.lock();
        }
        if (toStop)
            toStop->requestStop();
    }

    void innerEnded(std::exception_ptr error)
    {
        Resumption resume;
        {
            std::lock_guard lock(mutex);
            if (!decided) {
                decided = true;
                awaiter->outcome_ = TimeoutAwaiter::Outcome::completed;
                awaiter->error_ = std::move(error);
                executor.cancel(timer);
            }
            resume = std::move(resumption);
        }
        if (resume)
            executor.post(std::move(resume).intoFunction());
    }

    MainExecutor& executor;
    TimeoutAwaiter* awaiter; // valid while `resumption` is held
    std::mutex mutex;
    // guards: resumption, inner, timer, armed, decided, stoppedBeforeArming, awaiter->outcome_, awaiter->error_
    Resumption resumption;
    std::weak_ptr<RootState> inner;
    TimerId timer = 0;
    bool armed = false;
    bool decided = false;
    bool stoppedBeforeArming = false;
};

void TimeoutAwaiter::OnStop::operator()() const noexcept
{
    if (auto locked = race.lock())
        locked->stopInner(Outcome::cancelled);
}

bool TimeoutAwaiter::suspend(Resumption resumption, std::stop_token token)
{
    if (token.stop_requested()) {
        resumption.release();
        outcome_ = Outcome::cancelled;
        return false;
    }
    auto race = std::make_shared<TimeoutRace>(executor_, this);
    race->resumption = std::move(resumption);
    onStop_.emplace(token, OnStop { race });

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
        race->timer = executor_.postAfter(limit_, [race] { race->stopInner(Outcome::timedOut); });
        race->armed = true;
    }
    // From here the waiting frame may resume on another thread: only locals are used.
    innerState->onCompletion([race](std::exception_ptr error) { race->innerEnded(error); });
    start();
    return true;
}

void TimeoutAwaiter::await_resume() const
{
    switch (outcome_) {
    case Outcome::timedOut:
        throw TimeoutError(limit_);
    case Outcome::cancelled:
        throw CancelledError {};
    case Outcome::completed:
        if (error_)
            std::rethrow_exception(error_);
        return;
    }
}

} // namespace lumora::detail

namespace lumora {

Task<void> withTimeout(MainExecutor& executor, std::chrono::nanoseconds limit, Task<void> task)
{
    co_await detail::TimeoutAwaiter(executor, limit, std::move(task));
}

} // namespace lumora
