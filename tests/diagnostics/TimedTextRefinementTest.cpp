#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/TimedTextRefinement.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"
#include "runtime/Spawn.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Outcome = TimedTextRefinement::Outcome;

class TimedRefinement : public testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    std::optional<Outcome> outcome;
    int started = 0;
    int finished = 0;

    // An operation answering `answer` (or throwing for "throw") after `delay`.
    TimedTextRefinement::Operation answering(std::optional<std::string> answer, std::chrono::nanoseconds delay)
    {
        return [this, answer, delay]() -> Task<std::optional<std::string>> {
            ++started;
            co_await sleepFor(main, delay);
            ++finished;
            if (answer == "throw") {
                throw std::runtime_error("backend refused");
            }
            co_return answer;
        };
    }

    TaskHandle start(std::string input, double limitSeconds, TimedTextRefinement::Operation operation)
    {
        return spawn(main,
            [](TimedRefinement& self, std::string text, double limit,
                TimedTextRefinement::Operation work) -> Task<void> {
                self.outcome = co_await TimedTextRefinement::run(self.main, std::move(text), limit, std::move(work));
            }(*this, std::move(input), limitSeconds, std::move(operation)));
    }
};

struct RefinementRow {
    std::string name;
    std::optional<std::string> answer;
    Outcome expected;
};

class RefinementAnswers : public TimedRefinement, public testing::WithParamInterface<RefinementRow> { };

TEST_P(RefinementAnswers, JudgesTheAnswerAgainstTheInput)
{
    auto handle = start("  bonjour le monde ", 2.5, answering(GetParam().answer, 1s));
    main.advance(1s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(outcome, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, RefinementAnswers,
    testing::Values(
        RefinementRow { "trailingLineBreakIsUnchanged", "bonjour le monde\n", TimedTextRefinement::Unchanged {} },
        RefinementRow { "spacesOnlyIsEmpty", "   ", TimedTextRefinement::Empty {} },
        RefinementRow { "nothingIsNoResult", std::nullopt, TimedTextRefinement::NoResult {} },
        RefinementRow { "throwIsFailed", "throw", TimedTextRefinement::Failed {} },
        RefinementRow {
            "capitalIsRefinedAndTrimmed", " Bonjour le monde\n", TimedTextRefinement::Refined { "Bonjour le monde" } }),
    [](testing::TestParamInfo<RefinementRow> const& info) { return info.param.name; });

TEST_F(TimedRefinement, ZeroLimitNeverStartsTheOperation)
{
    auto handle = start("texte", 0, answering("Texte", 0s));
    main.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(outcome, Outcome(TimedTextRefinement::NoResult {}));
    EXPECT_EQ(started, 0);
}

TEST_F(TimedRefinement, LimitPassingFirstGivesNoResultAtTheLimit)
{
    auto handle = start("texte", 2.5, answering("Texte", 3s));
    main.advance(2400ms);
    EXPECT_FALSE(outcome.has_value());
    main.advance(100ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(outcome, Outcome(TimedTextRefinement::NoResult {}));
}

TEST_F(TimedRefinement, CancellingTheCallerStopsTheOperation)
{
    auto handle = start("texte", 2.5, answering("Texte", 2s));
    main.advance(1s);
    handle.cancel();
    main.advance(5s);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(outcome.has_value());
}

} // namespace
} // namespace lumora
