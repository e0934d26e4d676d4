#pragma once

#include <functional>
#include <string>

namespace velquor {

// Settings of hub requests; every request's timeout is this value.
struct DownloadConfig {
    double timeout = 1800; // seconds

    static DownloadConfig const& standard()
    {
        static DownloadConfig const value;
        return value;
    }
};

// What a download or load is doing: listing, downloading files (with counts) or compiling a model (with its name).
struct DownloadPhase {
    enum class Kind {
        downloading,
        compiling,
        listing,
    };

    Kind kind = Kind::listing;
    int completedFiles = 0; // downloading only
    int totalFiles = 0; // downloading only
    std::string modelName; // compiling only

    static DownloadPhase downloading(int completedFiles, int totalFiles)
    {
        return { Kind::downloading, completedFiles, totalFiles, {} };
    }
    static DownloadPhase compiling(std::string modelName) { return { Kind::compiling, 0, 0, std::move(modelName) }; }
    static DownloadPhase listing() { return { Kind::listing, 0, 0, {} }; }

    friend bool operator==(DownloadPhase const&, DownloadPhase const&) = default;
};

struct DownloadProgress {
    double fractionCompleted = 0; // 0 to 1 by convention, not clamped
    DownloadPhase phase;

    friend bool operator==(DownloadProgress const&, DownloadProgress const&) = default;
};

// Called from any thread.
using DownloadProgressHandler = std::function<void(DownloadProgress const& progress)>;

} // namespace velquor
