/*
 * Fetches single hub files into memory, either as a checked body with retries or as one raw
 * response. Both refuse to start while offline and build their request through the same helper.
 * The raw variant moves itself to the transfer executor, because performing a request blocks its
 * thread.
 */
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "engine/foundation/download/FileDownload.hpp"
#include "engine/foundation/download/HubExecutors.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/ResumeOn.hpp"

#include <functional>

namespace velquor {

lumora::Task<std::string> ModelHub::fetchFile(
    std::string url, std::string description, int maxAttempts, double minBackoff)
{
    if (offlineMode()) {
        throw DownloadError::networkDisabled("fetchFile(" + description + ")");
    }
    auto const request = DownloadUtils::hubRequest(std::move(url));
    // The captured references point into this coroutine's frame, which stays alive while the
    // retries are awaited. `session()` is called per attempt, so a retry picks up a replaced
    // client.
    std::function<lumora::Task<std::string>(int)> operation
        = [&description, &request](int) { return DownloadUtils::fetchAttempt(description, session(), request); };
    auto retried = DownloadUtils::withRetry<std::string>(
        description, maxAttempts, minBackoff, DownloadUtils::logger(), operation);
    co_return co_await std::move(retried);
}

lumora::Task<lumora::net::HttpResponse> ModelHub::fetchWithAuth(std::string url)
{
    if (offlineMode()) {
        throw DownloadError::networkDisabled("fetchWithAuth(" + url + ")");
    }
    auto const request = DownloadUtils::hubRequest(std::move(url));
    auto const client = session();
    co_await lumora::resumeOn(HubExecutors::transfers());
    auto const stop = co_await lumora::currentStopToken();
    try {
        co_return client.perform(request, stop);
    } catch (lumora::net::HttpError const& error) {
        // Only a cancellation requested through this task's own stop token becomes CancelledError;
        // other transport errors pass unchanged.
        if (error.kind() == lumora::net::HttpError::Kind::cancelled && stop.stop_requested()) {
            throw lumora::CancelledError {};
        }
        throw;
    }
}

} // namespace velquor
