#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/process/FileDescriptor.hpp"

namespace lumora::process {

// Reads a child's output pipe on a thread of its own until the end of the stream, handing each piece to a sink, so
// the child never blocks on a full pipe. The destructor takes what the pipe already holds, stops and joins the
// thread, even while a grandchild keeps the pipe open.
class PipeDrain {
public:
    // Called on the drain's thread, or on the thread of drainAvailable(), one call at a time; the bytes live for the
    // call only.
    using Sink = std::function<void(std::span<std::uint8_t const>)>;

    // `pipe`: the non-blocking read end of a pipe.
    PipeDrain(FileDescriptor pipe, Sink sink);
    ~PipeDrain();
    PipeDrain(PipeDrain const&) = delete;
    PipeDrain& operator=(PipeDrain const&) = delete;

    // Hands what the pipe holds right now to the sink, on the calling thread: what the child wrote before an event
    // seen elsewhere has reached the sink when this returns.
    void drainAvailable();
    // Whether the end of the stream was read, waiting at most `limit` for it.
    bool waitForEnd(std::chrono::nanoseconds limit);

private:
    void run();
    // Reads until the pipe is empty or ends; true at the end of the stream. Takes readMutex_.
    bool readAvailable();

    FileDescriptor pipe_;
    FileDescriptor wake_; // an eventfd that stops the thread
    Sink sink_;

    std::mutex readMutex_; // guards: reads of pipe_, chunk_, calls of sink_
    std::vector<std::uint8_t> chunk_;

    std::mutex endMutex_; // guards: ended_
    std::condition_variable endCondition_;
    bool ended_ = false;

    std::thread thread_;
};

} // namespace lumora::process
