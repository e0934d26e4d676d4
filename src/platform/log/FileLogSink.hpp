#pragma once

#include "platform/log/LogSink.hpp"
#include "runtime/Clock.hpp"

#include <filesystem>
#include <memory>

namespace lumora {

// Appends each record as one line (same form as standard error) to an owner-only (0600) file.
// Each line is one append, so lines of concurrent writers never interleave. A failed write is dropped.
class FileLogSink final : public LogSink {
public:
    // Creates the file when absent; throws files::FileError when it cannot be opened.
    static std::shared_ptr<FileLogSink> open(
        std::filesystem::path const& path, Clock const& clock = SystemClock::shared());
    ~FileLogSink() override;
    FileLogSink(FileLogSink const&) = delete;
    FileLogSink& operator=(FileLogSink const&) = delete;

    void write(LogEntry const& entry) override;

private:
    FileLogSink(int fd, Clock const& clock);

    int const fd_;
    Clock const& clock_;
};

} // namespace lumora
