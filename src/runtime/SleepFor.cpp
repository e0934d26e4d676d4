#include "runtime/SleepFor.hpp"

#include "runtime/Errors.hpp"

#include <mutex>

namespace lumora::detail {

// Shared by the timer, the stop callback and the sleeping frame; whichever of the timer and the stop comes first
// takes the resumption. The timer holds it strongly, so a timer dropped unrun frees the sleeping chain.
struct SleepState {
    SleepState(MainExecutor& executor, SleepAwaiter* awaiter)
        : executor(executor)
        , awaiter(awaiter)
    {
    }

    void fire()
    {
        Resumption resume;
        {
            std::lock_guard lock(mutex);
            resume = std::move(resumption);
        }
        if (resume)
            resume();
    }

    void stop()
    {
        Resumption resume;
        {
            std::lock_guard lock(mutex);
            if (!armed) {
                stoppedBeforeArming = true;
                return;
            }
            if (!resumption)
                return;
            resume = std::move(resumption);
            awaiter->cancelled_ = true;
            executor.cancel(timer);
        }
        executor.post(std::move(resume).intoFunction());
    }

    MainExecutor& executor;
    SleepAwaiter* awaiter; // valid while `resumption` is held: the frame cannot go before it runs or is dropped
    std::mutex mutex;
    // guards: resumption, timer, armed, stoppedBeforeArming, awaiter->cancelled_
    Resumption resumption;
    TimerId timer = 0;
    bool armed = false;
    bool stoppedBeforeArming = false;
};

void SleepAwaiter::OnStop::operator()() const noexcept
{
    if (auto locked = state.lock())
        locked->stop();
}

bool SleepAwaiter::suspend(Resumption resumption, std::stop_token token)
{
    if (token.stop_requested()) {
        resumption.release();
        cancelled_ = true;
        return false;
    }
    auto state = std::make_shared<SleepState>(executor_, this);
    state->resumption = std::move(resumption);
    onStop_.emplace(token, OnStop { state });

    std::lock_guard lock(state->mutex);
    if (state->stoppedBeforeArming) {
        state->resumption.release();
        cancelled_ = true;
        return false;
    }
    state->timer = executor_.postAfter(duration_, [state] { state->fire(); });
    state->armed = true;
    // The timer cannot take the resumption before this lock goes; after that nothing of `this` is touched.
    return true;
}

void SleepAwaiter::await_resume() const
{
    if (cancelled_)
        throw CancelledError {};
}

} // namespace lumora::detail
