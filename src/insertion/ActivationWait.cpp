/*
 * Polls a condition with one timer at a time on the main executor, each check posting the next,
 * until the condition holds or the deadline passes. The answer gets the last reading, so a
 * condition that comes true at the final check still counts.
 */
#include "insertion/ActivationWait.hpp"

#include <utility>

namespace lumora {
namespace {

using namespace std::chrono_literals;

constexpr auto checkInterval = 20ms;

} // namespace

void ActivationWait::start(std::function<bool()> inFront, std::chrono::nanoseconds limit, Answer answer)
{
    executor_.assertCurrent();
    withdraw();
    if (inFront()) {
        answer(true);
        return;
    }
    inFront_ = std::move(inFront);
    answer_ = std::move(answer);
    deadline_ = executor_.clock().uptime() + limit;
    timer_ = executor_.postAfter(std::min<std::chrono::nanoseconds>(checkInterval, limit), [this] { check(); });
}

void ActivationWait::withdraw()
{
    if (timer_) {
        executor_.cancel(*timer_);
        timer_.reset();
    }
    inFront_ = nullptr;
    answer_ = nullptr;
}

void ActivationWait::check()
{
    timer_.reset();
    bool const inFront = inFront_();
    auto const now = executor_.clock().uptime();
    if (!inFront && now < deadline_) {
        // The last delay is cut to the time left: a 50 ms limit is checked at about 20, 40 and 50
        // ms.
        timer_ = executor_.postAfter(
            std::min<std::chrono::nanoseconds>(checkInterval, deadline_ - now), [this] { check(); });
        return;
    }
    // Moved out before the call because the answer may call start, which assigns `answer_` anew.
    auto answer = std::move(answer_);
    inFront_ = nullptr;
    answer_ = nullptr;
    answer(inFront);
}

} // namespace lumora
