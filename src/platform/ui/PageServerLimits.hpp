#pragma once

#include <chrono>
#include <cstddef>

namespace lumora::ui {

// What the local page's server grants each client, so that no local program, with or without the token, can
// starve the page or grow the process: requests are gathered by one thread under these caps before any worker
// takes them, and each kind of request has its own workers.
struct PageServerLimits {
    std::size_t headerBytes = 16 * 1024; // request line and headers together
    std::size_t bodyBytes = 1024 * 1024; // an event's body
    std::chrono::nanoseconds requestDeadline = std::chrono::seconds(10); // the whole request, from its connection
    std::chrono::nanoseconds writeTimeout = std::chrono::seconds(5); // each write of an answer
    std::size_t streamWorkers = 8; // open change streams; one more is refused
    std::size_t pageWorkers = 4; // requests that wait for the main thread
    std::size_t otherWorkers = 2; // fragments, the index and refusals
    std::size_t queuedRequests = 32; // per kind of request, beyond its busy workers
    std::size_t waitingConnections = 64; // connections still sending their request
};

} // namespace lumora::ui
