/*
 * Runs a text operation against a time limit and sorts its end into one outcome. The race is
 * reduced to a verdict with an optional answer first; the answer is then trimmed and compared with
 * the input. Cancellation alone passes through as an exception.
 */
#include "diagnostics/TimedTextRefinement.hpp"

#include <chrono>
#include <exception>
#include <stop_token>

#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/WithTimeout.hpp"

namespace lumora {
namespace {

enum class RaceEnd { answered, timedOut, failed };

struct RaceResult {
    RaceEnd end = RaceEnd::answered;
    std::optional<std::string> answer;
};

Task<RaceResult> raceOperation(
    MainExecutor& main, std::chrono::nanoseconds limit, TimedTextRefinement::Operation operation)
{
    try {
        auto answer = co_await withTimeout(main, limit, operation());
        co_return RaceResult { RaceEnd::answered, std::move(answer) };
    } catch (TimeoutError const&) {
        co_return RaceResult { RaceEnd::timedOut, std::nullopt };
    } catch (CancelledError const&) {
        throw; // the caller was cancelled: it ends as cancelled, not with a verdict
    } catch (...) {
        co_return RaceResult { RaceEnd::failed, std::nullopt };
    }
}

} // namespace

Task<TimedTextRefinement::Outcome> TimedTextRefinement::run(
    MainExecutor& main, std::string input, double limitSeconds, Operation operation)
{
    // Written as a negation so that NaN is turned away as well.
    if (!(limitSeconds > 0)) {
        co_return NoResult {};
    }
    auto const limit
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(limitSeconds));
    auto const result = co_await raceOperation(main, limit, std::move(operation));
    if (result.end == RaceEnd::failed) {
        co_return Failed {};
    }
    // Covers both a passed limit and an operation that finished without an answer.
    if (!result.answer) {
        co_return NoResult {};
    }
    auto refined = text::trimmingWhitespaceAndNewlines(*result.answer);
    if (refined.empty()) {
        co_return Empty {};
    }
    // The input is trimmed too, so a difference only in outer white space counts as unchanged.
    if (refined == text::trimmingWhitespaceAndNewlines(input)) {
        co_return Unchanged {};
    }
    co_return Refined { std::move(refined) };
}

} // namespace lumora
