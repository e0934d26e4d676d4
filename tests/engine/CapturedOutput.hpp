#pragma once

#include "support/TemporaryFolder.hpp"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace velquor::test {

// Sends a file descriptor of the process (standard error or output) to a file while it lives, then puts the original
// back. With `failing`, the descriptor is opened read-only instead, so every write to it fails.
class CapturedOutput {
public:
    explicit CapturedOutput(int fd, bool failing = false)
        : fd_(fd)
        , saved_(::dup(fd))
        , file_(folder_ / "output")
    {
        int const target = failing ? ::open("/dev/null", O_RDONLY) : ::open(file_.c_str(), O_WRONLY | O_CREAT, 0600);
        if (saved_ < 0 || target < 0 || ::dup2(target, fd_) < 0) {
            throw std::system_error(errno, std::generic_category(), "redirect");
        }
        ::close(target);
    }

    ~CapturedOutput() { restore(); }
    CapturedOutput(CapturedOutput const&) = delete;
    CapturedOutput& operator=(CapturedOutput const&) = delete;

    // Everything written so far; puts the original descriptor back first.
    std::string text()
    {
        restore();
        std::ifstream in(file_);
        std::stringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
        }
    }

    int fd_;
    int saved_;
    lumora::test::TemporaryFolder folder_ { "velquor-output" };
    std::filesystem::path file_;
};

} // namespace velquor::test
