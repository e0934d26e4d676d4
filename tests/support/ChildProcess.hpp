#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

// A program the desktop tests start, stopped (SIGTERM, then waited for) when the object goes away. Its standard input
// and output may be pipes to the test; `passWriteEnd` gives the child the write end of a pipe as that descriptor
// number and keeps the read end (Xvfb's -displayfd).
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments; // the program first, found on PATH
        std::map<std::string, std::string> environment; // added to (or replacing in) the test's own
        bool pipeInput = false;
        bool pipeOutput = false;
        std::optional<int> passWriteEnd;
        // Output and errors to /dev/null: for a daemon that would otherwise hold the test's output open.
        bool silent = false;
    };

    // Throws std::runtime_error naming the program when it is missing or cannot start.
    explicit ChildProcess(Options options);
    ~ChildProcess();
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    pid_t pid() const { return pid_; }
    // One line from the output pipe (or the passed pipe's read end), without its newline; nothing at the end of the
    // stream or when `timeout` passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    std::optional<std::string> readPassedLine(std::chrono::milliseconds timeout);
    void writeLine(std::string const& line);
    void closeInput();
    // Waits for the program to end by itself; its exit status, or nothing when `timeout` passes first.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    static std::optional<std::string> readLineFrom(int fd, std::string& buffer, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int passed_ = -1;
    bool endsWithInput_ = false;
    std::string outputBuffer_;
    std::string passedBuffer_;
    std::optional<int> status_;
};

// Finds a program on PATH; the test fails with the package to install when it is missing.
std::string requireProgram(std::string const& name, std::string const& package);

} // namespace lumora::test
