#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/ComponentError.hpp"

namespace lumora::files {

// A failed file-system operation: what was tried, on which path, and the system's reason.
class FileError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        notFound,
        permissionDenied,
        noSpace,
        alreadyExists,
        notADirectory,
        isADirectory,
        readOnlyFileSystem,
        invalidPath,
        ioError,
        notARegularFile, // a FIFO, a device or a socket where a file's content was expected
        danglingLink, // a symbolic link whose target does not exist
    };

    FileError(Kind kind, std::string operation, std::filesystem::path path, int errnoValue);

    // Kind from the errno value of the failed call.
    static FileError fromErrno(std::string operation, std::filesystem::path path, int errnoValue);
    static Kind kindForErrno(int errnoValue);

    Kind kind() const { return kind_; }
    std::string const& operation() const { return operation_; }
    std::filesystem::path const& path() const { return path_; }
    int errnoValue() const { return errno_; } // 0 when the failure was not a system call's

private:
    Kind kind_;
    std::string operation_;
    std::filesystem::path path_;
    int errno_;
};

std::string_view kindName(FileError::Kind kind);

} // namespace lumora::files
