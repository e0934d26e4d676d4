#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumora::accessibility::detail {

// Where a search found the focused element: the child indices from the searched root down to it, and its address,
// so that the caller walks to it on its own connection and can tell it arrived at the same element.
struct FocusSearchResult {
    std::vector<int> childIndices;
    std::string busName;
    std::string objectPath;
};

// Searches an application's tree for the element whose state says focused, on a thread and a connection to the
// accessibility bus of its own, so that the library's connection stays on the main thread and the main thread never
// waits for a search longer than it chooses to. Each active window is first asked for its focused element, which the
// application finds in its own tree in one request; only where none answers is the tree walked over the bus, active
// windows first, hidden elements never. A walk reads at most `nodeLimit` elements and ends at the first request that
// fails or is not answered in time, as a stalled application's would. One search runs at a time; a request made
// meanwhile replaces the one waiting. Requests and outcomes: any thread.
class FocusSearch {
public:
    static constexpr int nodeLimit = 5000;
    static constexpr int requestTimeoutMs = 500;
    // A window's own search of thousands of elements takes a few hundred milliseconds on a busy machine, and two
    // seconds or more on one with twice as much work as cores. A stalled window costs no more than a request: the
    // query comes after it has answered for its windows.
    static constexpr int focusQueryTimeoutMs = 4000;
    // How long await() waits for the windows' answers: their query and the few requests around it.
    static constexpr int windowsAnswerBoundMs = focusQueryTimeoutMs + 2 * requestTimeoutMs;

    struct Outcome {
        std::uint64_t number = 0;
        std::optional<FocusSearchResult> found;
    };

    FocusSearch();
    ~FocusSearch(); // ends the search under way at its next request
    FocusSearch(FocusSearch const&) = delete;
    FocusSearch& operator=(FocusSearch const&) = delete;

    // Searches the tree under the element at `rootPath` of the application at `busName`; the search's number.
    std::uint64_t request(std::string busName, std::string rootPath);
    // Waits for the active windows to answer search `number` (or a later one), as long as they are given to, then at
    // most `walkBoundMs` for the walk of the tree that follows when none named its focused element; whether the
    // search has ended.
    bool await(std::uint64_t number, int walkBoundMs);
    // The outcome of the last search that ended, once.
    std::optional<Outcome> takeOutcome();
    std::uint64_t requestCount() const;

private:
    struct Request {
        std::uint64_t number = 0;
        std::string busName;
        std::string rootPath;
    };

    void run(std::stop_token const& stop);

    mutable std::mutex mutex_; // guards: pending_, outcome_, requested_, answered_, ended_
    std::condition_variable_any changed_;
    std::optional<Request> pending_;
    std::optional<Outcome> outcome_;
    std::uint64_t requested_ = 0;
    std::uint64_t answered_ = 0; // the last search whose windows have answered
    std::uint64_t ended_ = 0;
    std::jthread thread_; // last: stopped and joined before the members it reads go
};

} // namespace lumora::accessibility::detail
