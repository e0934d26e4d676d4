#include "platform/files/Files.hpp"

#include "platform/files/FileError.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lumora::files {
namespace fs = std::filesystem;

namespace {

constexpr mode_t ownerOnlyFile = 0600;
constexpr mode_t ownerOnlyFolder = 0700;

[[noreturn]] void fail(std::string operation, fs::path const& path, int errnoValue)
{
    throw FileError::fromErrno(std::move(operation), path, errnoValue);
}

constexpr std::size_t randomSuffixLength = 12;
constexpr std::string_view temporaryMarker = ".tmp-";

std::string randomSuffix()
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    static constexpr char digits[] = "0123456789abcdef";
    auto value = generator();
    std::string suffix(randomSuffixLength, '0');
    for (auto& c : suffix) {
        c = digits[value & 0xF];
        value >>= 4;
    }
    return suffix;
}

fs::path folderOf(fs::path const& path)
{
    auto folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// "." + name + ".tmp-", the part of a temporary's name that tells whose it is. A name too long to
// leave room for the rest within NAME_MAX is cut (on a UTF-8 boundary) and followed by a hash of
// the whole name, so two long names that share their start still get different temporaries.
std::string temporaryPrefix(std::string const& name)
{
    constexpr std::size_t room = NAME_MAX - 1 - temporaryMarker.size() - randomSuffixLength;
    if (name.size() <= room) {
        return "." + name + std::string(temporaryMarker);
    }
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (unsigned char c : name) {
        hash = (hash ^ c) * 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    std::size_t cut = room - 1 - 8;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    std::string prefix = ".";
    prefix.append(name, 0, cut);
    prefix += '~';
    prefix += hex;
    prefix += temporaryMarker;
    return prefix;
}

bool isTemporaryName(std::string const& candidate, std::string const& prefix)
{
    if (candidate.size() != prefix.size() + randomSuffixLength || !candidate.starts_with(prefix)) {
        return false;
    }
    return std::all_of(candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()), candidate.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isDanglingLink(fs::path const& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Where a write of `path` lands: the path itself, or the file a symbolic link there leads to, so
// that the link stays and its target gets the content. A link to nothing is refused.
fs::path writeTarget(fs::path const& path, std::string const& operation)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        if (errno == ENOENT) {
            throw FileError(FileError::Kind::danglingLink, operation, path, 0);
        }
        fail(operation, path, errno);
    }
    fs::path target(resolved);
    ::free(resolved);
    return target;
}

// Closes and removes the temporary unless the rename made it the document.
class TemporaryFile {
public:
    TemporaryFile(fs::path path, int fd)
        : path_(std::move(path))
        , fd_(fd)
    {
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    ~TemporaryFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }

    int fd() const { return fd_; }
    fs::path const& path() const { return path_; }

    // Returns the errno of a failed close, 0 on success.
    int close()
    {
        int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }
    void commit() { committed_ = true; }

private:
    fs::path path_;
    int fd_;
    bool committed_ = false;
};

TemporaryFile createTemporaryBeside(fs::path const& target, FileProtection protection)
{
    auto const folder = folderOf(target);
    mode_t const mode = protection == FileProtection::complete ? ownerOnlyFile : 0666;
    for (int attempt = 0;; ++attempt) {
        auto candidate = folder / (temporaryPrefix(target.filename().string()) + randomSuffix());
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return TemporaryFile(std::move(candidate), fd);
        }
        if (errno != EEXIST || attempt == 16) {
            fail("create temporary for", target, errno);
        }
    }
}

void writeAll(int fd, std::span<std::uint8_t const> bytes, fs::path const& target)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto const result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write", target, errno);
        }
        written += static_cast<std::size_t>(result);
    }
}

// The rename is only durable once the folder entry is synced. Some file systems refuse to sync a
// folder; the replacement has happened by then, so that refusal is not reported as a failed write.
void syncFolder(fs::path const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::optional<Bytes> readWhole(fs::path const& path, bool absentIsError)
{
    // Non-blocking, so that a FIFO or a device in the file's place is refused below instead of
    // waiting for a writer for ever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int const error = errno;
        if (error == ENOENT && isDanglingLink(path)) {
            throw FileError(FileError::Kind::danglingLink, "read", path, 0);
        }
        if (error == ENOENT && !absentIsError) {
            return std::nullopt;
        }
        fail("read", path, error);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        fail("read", path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw FileError(FileError::Kind::isADirectory, "read", path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        throw FileError(FileError::Kind::notARegularFile, "read", path, 0);
    }
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        auto const count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", path, errno);
        }
        if (count == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

// Component-wise prefix test on normalised paths; `path` must have at least one more component.
bool strictlyBelow(fs::path const& folder, fs::path const& path)
{
    auto folderIt = folder.begin();
    auto pathIt = path.begin();
    for (; folderIt != folder.end(); ++folderIt) {
        if (folderIt->empty()) {
            continue; // trailing separator
        }
        if (pathIt == path.end() || *pathIt != *folderIt) {
            return false;
        }
        ++pathIt;
    }
    return std::any_of(pathIt, path.end(), [](fs::path const& part) { return !part.empty(); });
}

bool hasNul(fs::path const& path) { return path.native().find('\0') != std::string::npos; }

} // namespace

void atomicWrite(fs::path const& requested, std::span<std::uint8_t const> bytes, FileProtection protection)
{
    if (!requested.has_filename()) {
        throw FileError(FileError::Kind::invalidPath, "write", requested, 0);
    }
    auto const path = writeTarget(requested, "write");
    auto temporary = createTemporaryBeside(path, protection);
    // The creation mode passed through the umask; set the exact mode the protection asks for.
    if (protection == FileProtection::complete && ::fchmod(temporary.fd(), ownerOnlyFile) != 0) {
        fail("protect", path, errno);
    }
    writeAll(temporary.fd(), bytes, path);
    if (::fsync(temporary.fd()) != 0) {
        fail("sync", path, errno);
    }
    if (int error = temporary.close(); error != 0) {
        fail("close", path, error);
    }
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
        fail("replace", path, errno);
    }
    temporary.commit();
    syncFolder(folderOf(path));
}

void atomicWrite(fs::path const& path, std::string_view text, FileProtection protection)
{
    atomicWrite(path, std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size()), protection);
}

std::size_t removeStaleTemporaries(fs::path const& path)
{
    fs::path target = path;
    try {
        target = writeTarget(path, "inspect");
    } catch (FileError const&) {
        // A link to nothing: only the link's own folder can hold temporaries of ours.
    }
    auto const prefix = temporaryPrefix(target.filename().string());
    auto const folder = folderOf(target);
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        fail("list", folder, error.value());
    }
    std::size_t removed = 0;
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        auto const entry = it->path();
        struct stat info { };
        if (isTemporaryName(entry.filename().string(), prefix) && ::lstat(entry.c_str(), &info) == 0
            && S_ISREG(info.st_mode) && ::unlink(entry.c_str()) == 0) {
            ++removed;
        }
    }
    if (error) {
        fail("list", folder, error.value());
    }
    return removed;
}

void createDirectories(fs::path const& path, FileProtection protection)
{
    if (path.empty()) {
        return;
    }
    auto leaf = path.lexically_normal();
    if (!leaf.has_filename() && leaf.has_parent_path() && leaf != leaf.root_path()) {
        leaf = leaf.parent_path();
    }
    std::vector<fs::path> missing;
    for (auto current = leaf; !current.empty();) {
        struct stat info { };
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                throw FileError(FileError::Kind::notADirectory, "create folder", current, ENOTDIR);
            }
            break;
        }
        if (errno != ENOENT) {
            fail("create folder", current, errno);
        }
        missing.push_back(current);
        auto parent = current.parent_path();
        if (parent == current) {
            break;
        }
        current = std::move(parent);
    }
    mode_t const mode = protection == FileProtection::complete ? ownerOnlyFolder : 0777;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) {
            fail("create folder", *it, errno);
        }
        if (protection == FileProtection::complete && ::chmod(it->c_str(), ownerOnlyFolder) != 0) {
            fail("protect folder", *it, errno);
        }
    }
    if (protection == FileProtection::complete && missing.empty() && ::chmod(leaf.c_str(), ownerOnlyFolder) != 0) {
        fail("protect folder", leaf, errno);
    }
}

Bytes readFile(fs::path const& path) { return *readWhole(path, true); }

std::optional<Bytes> readFileIfPresent(fs::path const& path) { return readWhole(path, false); }

bool fileExists(fs::path const& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    fail("inspect", path, errno);
}

void removeFile(fs::path const& path)
{
    if (::unlink(path.c_str()) != 0) {
        fail("remove", path, errno);
    }
}

void moveItem(fs::path const& from, fs::path const& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    int error = errno;
    if (error == EINVAL && !fileExists(to)) {
        // File systems without the no-replace flag: checked just above, then a plain rename.
        if (::rename(from.c_str(), to.c_str()) == 0) {
            return;
        }
        error = errno;
    }
    fail("move", error == EEXIST ? to : from, error);
}

void copyItem(fs::path const& from, fs::path const& to)
{
    if (fileExists(to)) {
        throw FileError(FileError::Kind::alreadyExists, "copy", to, EEXIST);
    }
    std::error_code error;
    auto const status = fs::symlink_status(from, error);
    if (error) {
        fail("copy", from, error.value());
    }
    if (fs::is_directory(status)) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    } else {
        fs::copy_file(from, to, fs::copy_options::none, error);
    }
    if (error) {
        fail("copy", from, error.value());
    }
}

bool isInside(fs::path const& folder, fs::path const& path)
{
    if (folder.empty() || hasNul(folder) || hasNul(path)) {
        return false;
    }
    std::error_code error;
    auto const base = fs::absolute(folder, error).lexically_normal();
    if (error) {
        return false;
    }
    auto const target = (path.is_absolute() ? path : base / path).lexically_normal();
    if (!strictlyBelow(base, target)) {
        return false;
    }
    // Links in the existing part of either path: compare where they really lead.
    auto const realBase = fs::weakly_canonical(base, error);
    if (error) {
        return false;
    }
    auto const realTarget = fs::weakly_canonical(target, error);
    return !error && strictlyBelow(realBase, realTarget);
}

} // namespace lumora::files
