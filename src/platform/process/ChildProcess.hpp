#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/FileDescriptor.hpp"

namespace lumora::process {

enum class TerminationReason {
    exit, // the program ended by itself; the status is its exit code
    uncaughtSignal, // a signal ended it; the status is the signal's number
};

struct ProcessExit {
    int status = 0;
    TerminationReason reason = TerminationReason::exit;
    friend bool operator==(ProcessExit const&, ProcessExit const&) = default;
};

// Where a child's standard input, output and error go.
enum class StandardStreams {
    pipes, // three pipes whose ends this side holds, non-blocking
    inherited, // this process's own; the pipe ends handed out are closed descriptors
};

// One program started from an argument list (no shell, no search of PATH), its standard input, output and error on
// three pipes whose ends this side holds non-blocking, or this process's own. A waiter thread, joined by the
// destructor, reaps the child as soon as it ends, so no zombie stays behind; signals are only ever sent before that
// reaping, never to a reused process identifier. Every member may run from any thread.
class ChildProcess {
public:
    // Starts `executable` with `arguments` after it, in this process's environment, with no blocked signals and the
    // default actions for termination and broken pipes. Throws ProcessError: launchFailed with the system's reason
    // (a missing or not executable program), pipeFailed.
    static std::unique_ptr<ChildProcess> launch(std::filesystem::path const& executable,
        std::vector<std::string> const& arguments, StandardStreams streams = StandardStreams::pipes);

    // Kills a child still running and waits for its end.
    ~ChildProcess();
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    pid_t identifier() const { return identifier_; }
    bool isRunning() const;
    // How it ended; nothing while it runs.
    std::optional<ProcessExit> exit() const;

    // SIGTERM; nothing once the child has ended.
    void terminate();
    // SIGKILL; nothing once the child has ended.
    void kill();

    // How it ended, or nothing when `limit` passes first.
    std::optional<ProcessExit> waitForExit(std::chrono::nanoseconds limit);
    ProcessExit waitForExit();

    // The pipe ends of this side, each handed out once (later calls give a closed descriptor).
    FileDescriptor takeInput() { return std::move(input_); }
    FileDescriptor takeOutput() { return std::move(output_); }
    FileDescriptor takeError() { return std::move(error_); }

private:
    ChildProcess() = default;
    void awaitExit();
    void signal(int number);

    pid_t identifier_ = -1;
    FileDescriptor input_;
    FileDescriptor output_;
    FileDescriptor error_;

    mutable std::mutex mutex_; // guards: exit_, and the reaping of the child against signals sent to it
    std::condition_variable exited_;
    std::optional<ProcessExit> exit_;
    std::thread waiter_;
};

} // namespace lumora::process
