#pragma once

#include <exception>
#include <string>

namespace velquor {

// An HTTP status that ended a download, as the cause inside DownloadError::downloadFailed: domain "HTTP", the status as
// its code. The retry decision reads exactly these two values.
class HttpStatusError : public std::exception {
public:
    explicit HttpStatusError(int code);

    std::string const& domain() const noexcept { return domain_; }
    int code() const noexcept { return code_; }
    char const* what() const noexcept override { return description_.c_str(); }

private:
    std::string domain_ = "HTTP";
    int code_;
    std::string description_;
};

} // namespace velquor
