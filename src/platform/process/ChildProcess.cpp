/*
 * Starts a program with posix_spawn, optionally with pipes on its standard streams, and follows it
 * to its end. A waiter thread blocks until the child exits, records the result in exit_ and wakes
 * the callers of waitForExit. Signals and the reaping of the child take the same mutex, which
 * keeps a signal from reaching a process that has since been given the same identifier. Destroying
 * the object kills a child that still runs.
 */
#include "platform/process/ChildProcess.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/ProcessError.hpp"

extern char** environ;

namespace lumora::process {
namespace {

struct ChildPipe {
    FileDescriptor read;
    FileDescriptor write;
};

// Close-on-exec is set as the pipe is created, so a process started by another thread at that
// moment cannot inherit the ends and hold the pipe open.
ChildPipe makeChildPipe()
{
    std::array<int, 2> ends {};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw ProcessError(ProcessError::Kind::pipeFailed, std::strerror(errno));
    }
    return { FileDescriptor(ends[0]), FileDescriptor(ends[1]) };
}

// Only this side's end is non-blocking: the child's end keeps its own file description.
void makeNonBlocking(FileDescriptor const& descriptor)
{
    int const flags = ::fcntl(descriptor.get(), F_GETFL);
    if (flags < 0 || ::fcntl(descriptor.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        throw ProcessError(ProcessError::Kind::pipeFailed, std::strerror(errno));
    }
}

// Named from the child's side: it reads from input and writes to output and error, and launch
// keeps the opposite ends.
struct ChildPipes {
    ChildPipe input;
    ChildPipe output;
    ChildPipe error;
};

class SpawnSettings {
public:
    // No pipes: the child keeps this process's standard streams.
    explicit SpawnSettings(ChildPipes const* pipes)
    {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
        if (pipes) {
            // The pipes are close-on-exec; the copies on 0, 1 and 2 are not.
            ::posix_spawn_file_actions_adddup2(&actions_, pipes->input.read.get(), STDIN_FILENO);
            ::posix_spawn_file_actions_adddup2(&actions_, pipes->output.write.get(), STDOUT_FILENO);
            ::posix_spawn_file_actions_adddup2(&actions_, pipes->error.write.get(), STDERR_FILENO);
        }
        // The calling thread may have blocked SIGPIPE for its own writes; the child starts clean.
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        // A signal ignored in this process would stay ignored in the child across exec, so
        // terminate might have no effect there. The two flags set below are what make posix_spawn
        // apply the mask and these defaults.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int number : { SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD }) {
            sigaddset(&defaults, number);
        }
        ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings()
    {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(SpawnSettings const&) = delete;
    SpawnSettings& operator=(SpawnSettings const&) = delete;

    posix_spawn_file_actions_t const* actions() const { return &actions_; }
    posix_spawnattr_t const* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_ {};
    posix_spawnattr_t attributes_ {};
};

// The status is an exit code or a signal number, depending on the reason: exit(3) gives 3 with
// exit, and a SIGKILL gives 9 with uncaughtSignal.
ProcessExit exitFrom(siginfo_t const& info)
{
    if (info.si_code == CLD_EXITED) {
        return { info.si_status, TerminationReason::exit };
    }
    return { info.si_status, TerminationReason::uncaughtSignal };
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::launch(
    std::filesystem::path const& executable, std::vector<std::string> const& arguments, StandardStreams streams)
{
    std::optional<ChildPipes> pipes;
    if (streams == StandardStreams::pipes) {
        pipes.emplace(ChildPipes { makeChildPipe(), makeChildPipe(), makeChildPipe() });
    }
    SpawnSettings const settings(pipes ? &*pipes : nullptr);

    auto const program = executable.string();
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Points into the strings of words, which must not change before the spawn. "/bin/ls" with the
    // argument "-l" gives "/bin/ls", "-l" and the closing null pointer.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::unique_ptr<ChildProcess> child(new ChildProcess());
    // posix_spawn returns the error number instead of setting errno. The program is taken as a
    // path, without a search through PATH.
    if (int const failure = ::posix_spawn(
            &child->identifier_, program.c_str(), settings.actions(), settings.attributes(), argv.data(), environ);
        failure != 0) {
        child->identifier_ = -1; // never signal whatever the failed call left there
        throw ProcessError(ProcessError::Kind::launchFailed, program + ": " + std::strerror(failure));
    }
    // Started once identifier_ is set, and before makeNonBlocking can throw: the destructor then
    // kills the child and this thread reaps it.
    child->waiter_ = std::thread([raw = child.get()] { raw->awaitExit(); });
    if (pipes) {
        child->input_ = std::move(pipes->input.write);
        child->output_ = std::move(pipes->output.read);
        child->error_ = std::move(pipes->error.read);
        makeNonBlocking(child->input_);
        makeNonBlocking(child->output_);
        makeNonBlocking(child->error_);
    }
    return child;
}

ChildProcess::~ChildProcess()
{
    kill();
    // The waiter uses this object's members, so it must finish before they are destroyed. After a
    // failed launch there is no thread to join.
    if (waiter_.joinable()) {
        waiter_.join();
    }
}

void ChildProcess::awaitExit()
{
    // Waits without reaping, so the identifier stays the child's while a signal may still be sent to it.
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(identifier_), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            // Any other failure is recorded as an uncaught signal with status 0, so callers of
            // waitForExit still wake.
            info.si_code = CLD_KILLED;
            info.si_status = 0;
            break;
        }
    }
    {
        // Recording the exit and reaping happen under one lock: signal() sees either no exit, with
        // the identifier still the child's, or an exit, and then sends nothing.
        std::lock_guard lock(mutex_);
        exit_ = exitFrom(info);
        while (::waitpid(identifier_, nullptr, 0) < 0 && errno == EINTR) { }
    }
    exited_.notify_all();
}

bool ChildProcess::isRunning() const
{
    std::lock_guard lock(mutex_);
    return !exit_;
}

std::optional<ProcessExit> ChildProcess::exit() const
{
    std::lock_guard lock(mutex_);
    return exit_;
}

void ChildProcess::signal(int number)
{
    std::lock_guard lock(mutex_);
    if (!exit_ && identifier_ > 0) {
        ::kill(identifier_, number);
    }
}

void ChildProcess::terminate() { signal(SIGTERM); }

void ChildProcess::kill() { signal(SIGKILL); }

std::optional<ProcessExit> ChildProcess::waitForExit(std::chrono::nanoseconds limit)
{
    std::unique_lock lock(mutex_);
    // A zero or negative limit only polls: the result is empty while the child runs.
    if (limit <= std::chrono::nanoseconds::zero()) {
        return exit_;
    }
    // A limit of years would overflow the clock's arithmetic: it means no limit.
    if (limit >= std::chrono::hours(24 * 365)) {
        exited_.wait(lock, [this] { return exit_.has_value(); });
        return exit_;
    }
    // Empty after the limit has passed without an exit; the child is left running.
    exited_.wait_for(lock, limit, [this] { return exit_.has_value(); });
    return exit_;
}

ProcessExit ChildProcess::waitForExit()
{
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so an exit recorded earlier returns at once.
    exited_.wait(lock, [this] { return exit_.has_value(); });
    return *exit_;
}

} // namespace lumora::process
