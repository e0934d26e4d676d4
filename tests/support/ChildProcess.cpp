/*
 * Starts a program, optionally with pipes to its input and output, talks to it in lines and ends
 * it. The constructor opens the pipes, lists what the child does with its descriptors, merges the
 * environments, spawns and then keeps just the parent's ends. Reads go through one buffered loop
 * with a deadline. wait stores the exit status in status_, and the destructor consults that before
 * it sends a signal.
 */
#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace lumora::test {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

std::string requireProgram(std::string const& name, std::string const& package)
{
    char const* path = std::getenv("PATH");
    std::string remaining = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= gives a trailing colon its empty last entry: in "/bin:" start becomes 5, the string's
    // size, and the folder is empty, which stands for the current directory.
    while (start <= remaining.size()) {
        auto end = remaining.find(':', start);
        auto folder = remaining.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    throw std::runtime_error(
        name + " is missing: the desktop tests need the package " + package + " (scripts/bootstrap installs it)");
}

ChildProcess::ChildProcess(Options options)
{
    int inputPipe[2] = { -1, -1 };
    int outputPipe[2] = { -1, -1 };
    int passedPipe[2] = { -1, -1 };
    // O_CLOEXEC keeps these descriptors out of the started program; the copies made by dup2 lack
    // the flag, so the child gets the pipes just under the numbers meant for it.
    if ((options.pipeInput && ::pipe2(inputPipe, O_CLOEXEC) != 0)
        || (options.pipeOutput && ::pipe2(outputPipe, O_CLOEXEC) != 0)
        || (options.passWriteEnd && ::pipe2(passedPipe, O_CLOEXEC) != 0)) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeInput) {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
    }
    if (options.pipeOutput) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    }
    if (options.passWriteEnd) {
        posix_spawn_file_actions_adddup2(&actions, passedPipe[1], *options.passWriteEnd);
    }
    if (options.silent) {
        // Actions run in the order added, so with pipeOutput also set /dev/null replaces the pipe
        // on descriptor 1.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    endsWithInput_ = options.pipeInput;

    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        environment[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (auto const& [key, value] : options.environment) {
        environment[key] = value;
    }
    std::vector<std::string> environmentLines;
    for (auto const& [key, value] : environment) {
        environmentLines.push_back(key + "=" + value);
    }
    // Pointers are taken once environmentLines is complete, as further growth could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& line : environmentLines) {
        envp.push_back(line.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& argument : options.arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // Returns the error number itself and does not report through errno, hence strerror(failed)
    // below.
    int const failed = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop the child's ends: while it held the write end of the output pipe,
    // reading would not reach the end of the stream after the child's exit.
    for (int fd : { inputPipe[0], outputPipe[1], passedPipe[1] }) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    input_ = inputPipe[1];
    output_ = outputPipe[0];
    passed_ = passedPipe[0];
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + options.arguments[0] + ": " + std::strerror(failed));
    }
}

ChildProcess::~ChildProcess()
{
    closeInput();
    // A program that ends when its input closes (the session bus's holder) tidies up after itself when let end.
    if (endsWithInput_ && pid_ > 0) {
        wait(seconds(5));
    }
    // A stored status means the child has been reaped and its number may belong to another
    // process, so no signal is sent.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGTERM);
        if (!wait(seconds(5))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    for (int fd : { output_, passed_ }) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::optional<std::string> ChildProcess::readLine(milliseconds timeout)
{
    return readLineFrom(output_, outputBuffer_, timeout);
}

std::optional<std::string> ChildProcess::readPassedLine(milliseconds timeout)
{
    return readLineFrom(passed_, passedBuffer_, timeout);
}

std::optional<std::string> ChildProcess::readLineFrom(int fd, std::string& buffer, milliseconds timeout)
{
    // Fixed once, so that output arriving in small pieces does not extend the timeout.
    auto const deadline = steady_clock::now() + timeout;
    std::size_t searched = 0; // a line of megabytes is searched once, not once per chunk
    while (true) {
        // Looks in the buffer before the pipe, so a line already received is returned even when no
        // time is left. Text after the newline stays for the next call.
        if (auto newline = buffer.find('\n', searched); newline != std::string::npos) {
            auto line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            return line;
        }
        searched = buffer.size();
        auto const left = duration_cast<milliseconds>(deadline - steady_clock::now());
        pollfd ready { fd, POLLIN, 0 };
        if (fd < 0 || left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[65536];
        auto const count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0) {
            return std::nullopt;
        }
        buffer.append(chunk, std::size_t(count));
    }
}

void ChildProcess::writeLine(std::string const& line)
{
    auto const text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        auto const count = ::write(input_, text.data() + done, text.size() - done);
        if (count <= 0) {
            throw std::runtime_error("the child's input is closed");
        }
        done += std::size_t(count);
    }
}

void ChildProcess::closeInput()
{
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

std::optional<int> ChildProcess::wait(milliseconds timeout)
{
    // A child can be reaped once, so later calls get the stored status.
    if (status_ || pid_ <= 0) {
        return status_;
    }
    // A process descriptor becomes readable when the child ends.
    int const pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        pollfd ended { pidfd, POLLIN, 0 };
        ::poll(&ended, 1, int(timeout.count()));
        ::close(pidfd);
    }
    int status = 0;
    // With WNOHANG a child still running gives 0, not its number, and the caller gets nothing.
    if (::waitpid(pid_, &status, pidfd >= 0 ? WNOHANG : 0) != pid_) {
        return std::nullopt;
    }
    // Follows the shell's convention: an end by SIGTERM, signal 15, gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

} // namespace lumora::test
