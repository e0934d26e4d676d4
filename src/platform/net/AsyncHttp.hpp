#pragma once

#include "platform/net/HttpClient.hpp"
#include "runtime/Executor.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/Task.hpp"

#include <utility>

namespace lumora::net {

// Runs the blocking transfer on `background` (a thread pool) and finishes there: the awaiting
// task continues on that executor and moves back to its own with resumeOn when it needs to.
// A stop request on the awaiting task's chain ends the transfer with HttpError (cancelled).
// `background` must outlive the task.
inline Task<HttpResponse> performAsync(Executor& background, HttpClient client, HttpRequest request)
{
    co_await resumeOn(background);
    auto stop = co_await currentStopToken();
    co_return client.perform(request, std::move(stop));
}

} // namespace lumora::net
