#pragma once

#include <exception>
#include <string>
#include <vector>

namespace velquor {

// The error of every model hub download, listing and fetch. `what()` gives the English description of each case.
class DownloadError : public std::exception {
public:
    enum class Kind {
        rateLimited,
        downloadFailed,
        modelNotFound,
        htmlErrorResponse,
        invalidArtifact,
        networkDisabled,
        modelMissing,
        invalidResponse,
        listingTooLarge, // a repository listing past its budget of pages, entries or folders
    };

    static DownloadError rateLimited(int statusCode, std::string message);
    // `underlying` is the cause, in practice an HttpStatusError or a transport error.
    static DownloadError downloadFailed(std::string path, std::exception_ptr underlying);
    static DownloadError modelNotFound(std::string path);
    static DownloadError htmlErrorResponse(std::string path, std::string snippet);
    static DownloadError invalidArtifact(std::string path, std::string reason);
    static DownloadError networkDisabled(std::string operation);
    static DownloadError modelMissing(std::string repo, std::vector<std::string> missing);
    static DownloadError invalidResponse();
    // `path` is the folder being listed (empty for the root); `reason` says which budget it passed.
    static DownloadError listingTooLarge(std::string path, std::string reason);

    Kind kind() const noexcept { return kind_; }
    // Each accessor is meaningful for the cases that carry that payload, empty otherwise.
    int statusCode() const noexcept { return statusCode_; }
    std::string const& message() const noexcept { return message_; }
    std::string const& path() const noexcept { return path_; }
    std::exception_ptr underlying() const noexcept { return underlying_; }
    std::string const& snippet() const noexcept { return snippet_; }
    std::string const& reason() const noexcept { return reason_; }
    std::string const& operation() const noexcept { return operation_; }
    std::string const& repo() const noexcept { return repo_; }
    std::vector<std::string> const& missing() const noexcept { return missing_; }

    char const* what() const noexcept override { return description_.c_str(); }

private:
    explicit DownloadError(Kind kind)
        : kind_(kind)
    {
    }
    DownloadError& described();

    Kind kind_;
    int statusCode_ = 0;
    std::string message_;
    std::string path_;
    std::exception_ptr underlying_;
    std::string snippet_;
    std::string reason_;
    std::string operation_;
    std::string repo_;
    std::vector<std::string> missing_;
    std::string description_;
};

// The description of any error, as a log line or a wrapping error shows it.
std::string describeError(std::exception_ptr const& error);

} // namespace velquor
