// The usage event of a finished dictation. Main actor only.
#include "app/LumoraModel.hpp"

#include <chrono>

#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

// Fractions are cut off toward zero, not rounded: 1999.6 ms gives 1999.
std::int64_t wholeMillisecondsBetween(Date from, Date to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

void LumoraModel::recordUsageEvent(std::string const& outcome)
{
    mainExecutor().assertCurrent();
    // Read once, so that the event's time and the final-result delay refer to the same instant.
    auto const now = mainExecutor().clock().now();
    auto event = LocalUsageEvent::make(LocalUsageEvent::Kind::dictationFinished, now, outcome);
    // Without a recorded start neither delay is set; without a first result only the final one is.
    if (dictation().recognitionStartedAt) {
        if (dictation().firstRecognitionResultAt) {
            event.firstResultMilliseconds
                = wholeMillisecondsBetween(*dictation().recognitionStartedAt, *dictation().firstRecognitionResultAt);
        }
        event.finalResultMilliseconds = wholeMillisecondsBetween(*dictation().recognitionStartedAt, now);
    }
    // Scales to milliseconds: an elapsed value of 12 is stored as 12000.
    event.durationMilliseconds = *dictation().elapsed * 1000;
    event.language = engines().recognitionLanguageIdentifier();
    event.provider = dictation().recognitionProviderIdentifier.value_or(
        std::string(rawValue(engines().asrRoutingDecision().provider)));
    recordUsageEvent(std::move(event));
    // Cleared once the event is handed over, so the next dictation cannot inherit these start
    // times or this provider.
    dictation().recognitionStartedAt.reset();
    dictation().firstRecognitionResultAt.reset();
    dictation().recognitionProviderIdentifier.reset();
}

} // namespace lumora
