#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora::test {

// Runs `write` in a child process that the system kills (SIGXFSZ) at its first byte, as a crash
// in the middle of a save would: whatever the write had created on disk stays there.
inline void crashDuringWrite(std::function<void()> const& write)
{
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit const noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit const noBytes { 0, 0 };
        ::setrlimit(RLIMIT_FSIZE, &noBytes);
        try {
            write();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut short";
}

} // namespace lumora::test
