/*
 * Gives a cloud session its shared log, a pause that ends quietly on cancellation, and prefixed
 * random event IDs.
 */
#include "recognizers/cloud/detail/CloudSessionSteps.hpp"

#include <algorithm>
#include <cctype>

#include "platform/log/Logger.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"

namespace lumora::cloud::detail {

Logger const& cloudSpeechLogger()
{
    // Built on the first call; the language makes concurrent first calls wait for it.
    static Logger const logger("com.orvalin.desktop", "CloudSpeech");
    return logger;
}

Task<void> pauseOn(MainExecutor& executor, std::chrono::nanoseconds duration)
{
    try {
        co_await sleepFor(executor, duration);
    } catch (CancelledError const&) {
    }
}

std::string correlatedEventID(std::string_view prefix)
{
    auto id = UUID::random().uuidString();
    // std::tolower needs a value in unsigned char's range, hence the parameter type.
    std::transform(
        id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::string(prefix) + id;
}

} // namespace lumora::cloud::detail
