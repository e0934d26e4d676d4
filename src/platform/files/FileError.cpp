#include "platform/files/FileError.hpp"

#include <cerrno>
#include <system_error>

namespace lumora::files {
namespace {

std::string describeFileError(
    FileError::Kind kind, std::string const& operation, std::filesystem::path const& path, int errnoValue)
{
    std::string text = operation + " " + path.string() + ": ";
    if (errnoValue != 0) {
        text += std::system_category().message(errnoValue);
    } else {
        text += kindName(kind);
    }
    return text;
}

} // namespace

FileError::FileError(Kind kind, std::string operation, std::filesystem::path path, int errnoValue)
    : std::runtime_error(describeFileError(kind, operation, path, errnoValue))
    , kind_(kind)
    , operation_(std::move(operation))
    , path_(std::move(path))
    , errno_(errnoValue)
{
}

FileError FileError::fromErrno(std::string operation, std::filesystem::path path, int errnoValue)
{
    return FileError(kindForErrno(errnoValue), std::move(operation), std::move(path), errnoValue);
}

FileError::Kind FileError::kindForErrno(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
        return Kind::notFound;
    case EACCES:
    case EPERM:
        return Kind::permissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Kind::noSpace;
    case EEXIST:
    case ENOTEMPTY:
        return Kind::alreadyExists;
    case ENOTDIR:
        return Kind::notADirectory;
    case EISDIR:
        return Kind::isADirectory;
    case EROFS:
        return Kind::readOnlyFileSystem;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return Kind::invalidPath;
    default:
        return Kind::ioError;
    }
}

std::string_view kindName(FileError::Kind kind)
{
    switch (kind) {
    case FileError::Kind::notFound:
        return "not found";
    case FileError::Kind::permissionDenied:
        return "permission denied";
    case FileError::Kind::noSpace:
        return "no space left";
    case FileError::Kind::alreadyExists:
        return "already exists";
    case FileError::Kind::notADirectory:
        return "not a directory";
    case FileError::Kind::isADirectory:
        return "is a directory";
    case FileError::Kind::readOnlyFileSystem:
        return "read-only file system";
    case FileError::Kind::invalidPath:
        return "invalid path";
    case FileError::Kind::ioError:
        return "input/output error";
    case FileError::Kind::notARegularFile:
        return "not a regular file";
    case FileError::Kind::danglingLink:
        return "symbolic link to nothing";
    }
    return "unknown";
}

} // namespace lumora::files
