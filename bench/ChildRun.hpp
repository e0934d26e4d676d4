#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <type_traits>

namespace lumora::bench {

// Runs `work` in a forked child process and gives what it returned, or nothing when the child failed (its error on
// standard error). For a measure of the child's own resources, such as its peak memory, apart from this process's.
// The child has only the calling thread: `work` starts whatever it needs, and this process's threads are not there.
template <typename Result, typename Work>
std::optional<Result> runInChild(Work work)
{
    static_assert(std::is_trivially_copyable_v<Result>);
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return std::nullopt;
    }
    std::fflush(nullptr);
    auto const child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        int code = 0;
        try {
            Result const result = work();
            if (::write(pipe[1], &result, sizeof result) != sizeof result) {
                code = 2;
            }
        } catch (std::exception const& error) {
            std::fprintf(stderr, "child failed: %s\n", error.what());
            code = 1;
        }
        ::_exit(code);
    }
    ::close(pipe[1]);
    Result result {};
    auto const got = ::read(pipe[0], &result, sizeof result);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (child < 0 || got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return result;
}

} // namespace lumora::bench
