// The usage event of a finished dictation. Main actor only.
#include "app/LumoraModel.hpp"

#include <chrono>

#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

std::int64_t wholeMillisecondsBetween(Date from, Date to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

void LumoraModel::recordUsageEvent(std::string const& outcome)
{
    mainExecutor().assertCurrent();
    auto const now = mainExecutor().clock().now();
    auto event = LocalUsageEvent::make(LocalUsageEvent::Kind::dictationFinished, now, outcome);
    if (recognitionStartedAt) {
        if (firstRecognitionResultAt) {
            event.firstResultMilliseconds = wholeMillisecondsBetween(*recognitionStartedAt, *firstRecognitionResultAt);
        }
        event.finalResultMilliseconds = wholeMillisecondsBetween(*recognitionStartedAt, now);
    }
    event.durationMilliseconds = *elapsed * 1000;
    event.language = recognitionLanguageIdentifier();
    event.provider = recognitionProviderIdentifier.value_or(std::string(rawValue(asrRoutingDecision().provider)));
    recordUsageEvent(std::move(event));
    recognitionStartedAt.reset();
    firstRecognitionResultAt.reset();
    recognitionProviderIdentifier.reset();
}

} // namespace lumora
