#include "engine/foundation/download/FileDownload.hpp"

#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "engine/foundation/download/HttpStatusError.hpp"
#include "engine/foundation/download/HubExecutors.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "engine/foundation/download/detail/HubPaths.hpp"
#include "engine/foundation/download/detail/HubText.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/SleepFor.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velquor::DownloadUtils {

namespace fs = std::filesystem;
using lumora::net::HttpResponse;

namespace {

// Only the start of a file is read back to recognise markup.
constexpr std::size_t sniffedBytes = 512;
constexpr int attemptsPerFile = 4;
constexpr double minimumBackoffSeconds = 1;
// How often a download waiting for another one of the same file looks again.
constexpr std::chrono::milliseconds lockPollInterval { 50 };

bool isSuccessfulStatus(int status) { return status >= 200 && status <= 299; }

[[noreturn]] void throwFileError(char const* what, fs::path const& at)
{
    throw fs::filesystem_error(what, at, std::error_code(errno, std::generic_category()));
}

// A file of the models folder opened without following a link planted in its place; -1 when it cannot be.
int openWithoutLinks(fs::path const& at, int flags, mode_t mode = 0600)
{
    for (;;) {
        int const fd = ::open(at.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// Whole contents of a regular file opened without following links, or none.
std::optional<std::string> readWithoutLinks(fs::path const& at, std::size_t limit)
{
    int const fd = openWithoutLinks(at, O_RDONLY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 4096> buffer {};
    for (;;) {
        auto const got = ::read(fd, buffer.data(), std::min(buffer.size(), limit - bytes.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
        if (got == 0 || bytes.size() >= limit) {
            break;
        }
    }
    ::close(fd);
    return bytes;
}

// The partial file open for writing; never follows a link planted in its place.
class PartialWriter {
public:
    PartialWriter() = default;
    PartialWriter(PartialWriter const&) = delete;
    PartialWriter& operator=(PartialWriter const&) = delete;
    ~PartialWriter() { close(); }

    // Appends for a resumed (206) answer, starts again from 0 for any other.
    void open(fs::path const& at, bool append)
    {
        path_ = at;
        fd_ = ::open(at.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) {
            throwFileError("open partial download", at);
        }
        if (append ? ::lseek(fd_, 0, SEEK_END) < 0 : ::ftruncate(fd_, 0) != 0) {
            throwFileError(append ? "seek partial download" : "truncate partial download", at);
        }
    }

    bool isOpen() const { return fd_ >= 0; }

    void write(std::string_view chunk)
    {
        while (!chunk.empty()) {
            auto const written = ::write(fd_, chunk.data(), chunk.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throwFileError("write partial download", path_);
            }
            chunk.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void close()
    {
        if (fd_ >= 0) {
            ::close(fd_); // a failure to close is ignored
            fd_ = -1;
        }
    }

private:
    fs::path path_;
    int fd_ = -1;
};

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The total size of the file being fetched: from "Content-Range", else the length of this body plus `base`, else −1.
std::int64_t expectedTotal(HttpResponse const& head, std::int64_t base)
{
    if (auto range = head.headers.value("Content-Range")) {
        // The last non-empty piece between slashes: "bytes 100-999/1000" gives 1000.
        std::string_view last;
        std::string_view rest = *range;
        while (!rest.empty()) {
            auto const slash = rest.find('/');
            auto const piece = rest.substr(0, slash);
            if (!piece.empty()) {
                last = piece;
            }
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        if (auto total = parseInteger(last)) {
            return *total;
        }
    }
    if (auto length = head.headers.value("Content-Length")) {
        if (auto bytes = parseInteger(*length); bytes && *bytes >= 0) {
            return *bytes + base;
        }
    }
    return -1;
}

// A 206 that does not continue the bytes kept: another version of the file, or another range than the one asked.
struct ResumeRefused { };

// The first byte of a "Content-Range: bytes FIRST-LAST/TOTAL", or none.
std::optional<std::int64_t> rangeStart(HttpResponse const& head)
{
    auto const range = head.headers.value("Content-Range");
    if (!range) {
        return std::nullopt;
    }
    std::string_view text = velquor::detail::trimmedWhitespace(*range);
    if (!text.starts_with("bytes ")) {
        return std::nullopt;
    }
    text.remove_prefix(6);
    return parseInteger(text.substr(0, text.find('-')));
}

// A 206 continues the partial file only when it starts at the offset asked for and carries the validator the
// first bytes came with.
bool continuesPartial(HttpResponse const& head, std::int64_t offset, std::string const& validator)
{
    auto const answered = resumeValidator(head);
    return rangeStart(head) == offset && answered
        && velquor::detail::trimmedWhitespace(*answered) == std::string_view(validator);
}

// What one transfer writes to and checks against.
struct Transfer {
    fs::path to;
    std::int64_t resumeOffset = 0;
    std::string validator; // of the bytes kept, when resuming
    std::int64_t listedSize = -1; // never written past, when known
    std::string path; // for messages
};

// One transfer of `request` into the partial file. Returns the final response (body not kept), whatever its status.
// Throws ResumeRefused before writing anything when a 206 does not continue the partial file.
HttpResponse streamDownload(lumora::net::HttpClient const& client, lumora::net::HttpRequest const& request,
    Transfer const& transfer, ByteProgress const& onProgress,
    std::function<void(HttpResponse const&)> const& onResponse, std::stop_token const& stop)
{
    HttpResponse final;
    PartialWriter writer;
    std::int64_t written = 0;
    std::int64_t total = -1;
    std::int64_t rangeTotal = -1; // the total a "Content-Range" answer gives for itself
    auto onHeaders = [&](HttpResponse const& head) {
        final = head;
        bool const resumed = head.status == 206;
        if (resumed
            && (transfer.resumeOffset <= 0 || !continuesPartial(head, transfer.resumeOffset, transfer.validator))) {
            throw ResumeRefused {};
        }
        onResponse(head);
        if (!isSuccessfulStatus(head.status)) {
            return; // an error body is read and dropped
        }
        writer.open(transfer.to, resumed);
        written = resumed ? transfer.resumeOffset : 0;
        total = expectedTotal(head, written);
        rangeTotal = head.headers.value("Content-Range") ? total : -1;
    };
    auto onChunk = [&](std::string_view chunk) {
        if (!writer.isOpen()) {
            return;
        }
        // A body that never ends must not fill the disk: the listing's size bounds it, else the answer's own total
        // and the ceiling of the file's kind.
        auto const room = [&](std::int64_t limit) { return static_cast<std::int64_t>(chunk.size()) > limit - written; };
        if (transfer.listedSize > 0) {
            if (room(transfer.listedSize)) {
                throw DownloadError::invalidArtifact(transfer.path,
                    "body runs past the listed size of " + std::to_string(transfer.listedSize) + " bytes");
            }
        } else {
            if (rangeTotal >= 0 && room(rangeTotal)) {
                throw DownloadError::invalidArtifact(transfer.path,
                    "body runs past its Content-Range total of " + std::to_string(rangeTotal) + " bytes");
            }
            if (auto const ceiling = unlistedSizeCeiling(transfer.path); room(ceiling)) {
                throw DownloadError::invalidArtifact(transfer.path,
                    "body of a file listed without a size runs past " + std::to_string(ceiling) + " bytes");
            }
        }
        writer.write(chunk);
        written += static_cast<std::int64_t>(chunk.size());
        if (onProgress) {
            onProgress(written, total);
        }
    };
    try {
        client.performStreaming(request, onHeaders, onChunk, stop);
    } catch (lumora::net::HttpError const& error) {
        if (error.kind() == lumora::net::HttpError::Kind::cancelled && stop.stop_requested()) {
            throw lumora::CancelledError {};
        }
        throw;
    }
    return final;
}

// A validator is a header's value: anything longer is not one of ours.
constexpr std::size_t longestSidecar = 8192;

std::optional<std::string> readSidecar(fs::path const& sidecar)
{
    auto const text = readWithoutLinks(sidecar, longestSidecar + 1);
    if (!text || text->size() > longestSidecar) {
        return std::nullopt;
    }
    return std::string(velquor::detail::trimmedWhitespace(*text));
}

void removeQuietly(fs::path const& at)
{
    std::error_code ignored;
    fs::remove(at, ignored);
}

std::string readStart(fs::path const& at) { return readWithoutLinks(at, sniffedBytes).value_or(std::string()); }

// The SHA-256 of a regular file, read without following links, as 64 lower-case hexadecimal digits.
std::string fileDigest(fs::path const& at)
{
    int const fd = openWithoutLinks(at, O_RDONLY);
    if (fd < 0) {
        throwFileError("open downloaded file", at);
    }
    lumora::crypto::Sha256 digest;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        auto const got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            int const error = errno;
            ::close(fd);
            errno = error;
            throwFileError("read downloaded file", at);
        }
        if (got == 0) {
            break;
        }
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    ::close(fd);
    return lumora::crypto::lowerCaseHex(digest.finish());
}

// Throws invalidArtifact, with the partial download removed, when the listing's hash is not the file's.
void requireDigest(DownloadAttempt const& attempt)
{
    if (!attempt.sha256) {
        return;
    }
    auto const actual = fileDigest(attempt.partial);
    if (actual != velquor::detail::asciiLowercase(*attempt.sha256)) {
        removePartialDownload(attempt.partial);
        throw DownloadError::invalidArtifact(
            attempt.path, "content hash mismatch (expected sha256 " + *attempt.sha256 + ", got " + actual + ")");
    }
}

std::optional<std::string> htmlContentType(HttpResponse const& response)
{
    auto const type = response.headers.value("Content-Type");
    if (!type) {
        return std::nullopt;
    }
    auto lower = velquor::detail::asciiLowercase(*type);
    if (lower.find("text/html") == std::string::npos) {
        return std::nullopt;
    }
    return lower;
}

// The advisory lock of one destination, held from the first look at its partial file to the final rename. The lock
// file is removed by its holder before it lets go, so a waiter that locked a removed file tries again.
class DestinationLock {
public:
    DestinationLock() = default;
    DestinationLock(DestinationLock const&) = delete;
    DestinationLock& operator=(DestinationLock const&) = delete;
    ~DestinationLock() { release(); }

    // True once held; false while another download holds it. Throws a file error.
    bool tryAcquire(fs::path const& at)
    {
        // The lock a download makes is a plain file: a link or anything else planted under its name is removed, as at
        // the partial file, and never opened through.
        std::error_code error;
        if (auto const status = fs::symlink_status(at, error); fs::exists(status) && !fs::is_regular_file(status)) {
            logger().warning("Replacing what stood as the download lock " + at.filename().string());
            fs::remove_all(at, error);
        }
        int const fd = openWithoutLinks(at, O_RDWR | O_CREAT);
        if (fd < 0) {
            throwFileError("open download lock", at);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int const error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK || error == EINTR) {
                return false;
            }
            errno = error;
            throwFileError("lock download", at);
        }
        struct stat held { };
        struct stat named { };
        if (::fstat(fd, &held) != 0 || ::lstat(at.c_str(), &named) != 0 || held.st_ino != named.st_ino
            || held.st_dev != named.st_dev) {
            ::close(fd); // locked a file its holder has just removed
            return false;
        }
        fd_ = fd;
        path_ = at;
        return true;
    }

    void release()
    {
        if (fd_ >= 0) {
            ::unlink(path_.c_str());
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// How an attempt starts: from 0, from an offset with its validator, or with the partial file already complete.
struct ResumePoint {
    std::int64_t offset = 0;
    std::string validator;
    bool complete = false;
};

ResumePoint resumePoint(DownloadAttempt const& attempt)
{
    std::error_code error;
    auto const status = fs::symlink_status(attempt.partial, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        removePartialDownload(attempt.partial); // a link or anything else planted where the bytes go
        return {};
    }
    auto const offset = fileSize(attempt.partial).value_or(0);
    auto const validator = readSidecar(validatorSidecar(attempt.partial));
    if (!validator) {
        if (offset > 0) {
            removePartialDownload(attempt.partial);
        }
        return {};
    }
    if (offset <= 0) {
        return {};
    }
    if (validator->empty()) {
        removePartialDownload(attempt.partial);
        return {};
    }
    if (attempt.size > 0 && offset >= attempt.size) {
        try {
            validateDownloadedFile(attempt.partial, nullptr, attempt.path, attempt.size);
            requireDigest(attempt);
            removeQuietly(validatorSidecar(attempt.partial));
            return { offset, *validator, true };
        } catch (DownloadError const&) {
            removePartialDownload(attempt.partial);
            return {};
        }
    }
    return { offset, *validator, false };
}

} // namespace

namespace {

std::atomic<std::int64_t> binaryCeiling { UnlistedSizeLimits {}.binary };
std::atomic<std::int64_t> textCeiling { UnlistedSizeLimits {}.text };

} // namespace

UnlistedSizeLimits unlistedSizeLimits() { return { binaryCeiling.load(), textCeiling.load() }; }

void setUnlistedSizeLimits(UnlistedSizeLimits limits)
{
    binaryCeiling.store(limits.binary);
    textCeiling.store(limits.text);
}

std::int64_t unlistedSizeCeiling(std::string_view path)
{
    auto const name = velquor::detail::asciiLowercase(path.substr(path.rfind('/') + 1));
    bool const text = name.ends_with(".json") || name.ends_with(".txt");
    return text ? textCeiling.load() : binaryCeiling.load();
}

fs::path partialFile(fs::path const& destination)
{
    auto partial = destination;
    partial += ".partial";
    return partial;
}

fs::path validatorSidecar(fs::path const& partial)
{
    auto sidecar = partial;
    sidecar += ".etag";
    return sidecar;
}

fs::path lockFile(fs::path const& partial)
{
    auto lock = partial;
    lock += ".lock";
    return lock;
}

std::optional<std::int64_t> fileSize(fs::path const& at)
{
    struct stat info { };
    if (::lstat(at.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(info.st_size);
}

void removePartialDownload(fs::path const& partial)
{
    removeQuietly(partial);
    removeQuietly(validatorSidecar(partial));
}

std::optional<std::string> resumeValidator(HttpResponse const& response)
{
    if (auto etag = response.headers.value("ETag"); etag && etag->rfind("W/", 0) != 0) {
        return etag;
    }
    return response.headers.value("Last-Modified");
}

void recordResumeValidator(HttpResponse const& response, fs::path const& sidecar)
{
    if (!isSuccessfulStatus(response.status) || response.status == 206) {
        return;
    }
    auto const validator = resumeValidator(response);
    if (!validator) {
        removeQuietly(sidecar);
        return;
    }
    // Atomic: a reader sees the old validator or the new one, never half of it. The temporary is made afresh, so a
    // link planted under its name is replaced rather than written through.
    auto temporary = sidecar;
    temporary += ".tmp";
    removeQuietly(temporary);
    int const fd = openWithoutLinks(temporary, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        return;
    }
    std::string_view rest = *validator;
    bool complete = true;
    while (!rest.empty()) {
        auto const written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            complete = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
    if (!complete) {
        removeQuietly(temporary);
        return;
    }
    std::error_code ignored;
    fs::rename(temporary, sidecar, ignored);
}

bool looksLikeHTML(std::string_view bytes)
{
    auto const start = velquor::detail::asciiLowercase(bytes.substr(0, sniffedBytes));
    auto const text = velquor::detail::trimmedWhitespace(start);
    return text.starts_with("<!doctype html") || text.starts_with("<html") || text.starts_with("<?xml");
}

void validateDownloadedFile(
    fs::path const& at, HttpResponse const* response, std::string const& path, std::int64_t expectedSize)
{
    if (response) {
        if (auto type = htmlContentType(*response)) {
            throw DownloadError::invalidArtifact(path, "server returned Content-Type: " + *type);
        }
    }
    auto const size = fileSize(at);
    if (!size || *size == 0) {
        throw DownloadError::invalidArtifact(path, "empty file");
    }
    if (looksLikeHTML(readStart(at))) {
        throw DownloadError::invalidArtifact(path, "response body begins with HTML markup");
    }
    if (expectedSize > 0 && expectedSize != *size) {
        throw DownloadError::invalidArtifact(path,
            "size mismatch (expected " + std::to_string(expectedSize) + " bytes, got " + std::to_string(*size) + ")");
    }
}

std::string encodedPath(std::string_view path)
{
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : path) {
        if (std::isalnum(c) || allowed.find(static_cast<char>(c)) != std::string_view::npos) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    return encoded;
}

lumora::Task<fs::path> downloadAttempt(DownloadAttempt const& attempt, int number)
{
    if (ModelHub::offlineMode()) {
        throw DownloadError::networkDisabled("download(" + attempt.path + ")");
    }
    co_await lumora::resumeOn(HubExecutors::transfers());
    auto const stop = co_await lumora::currentStopToken();

    auto request = attempt.request;
    auto const start = resumePoint(attempt);
    if (start.complete) {
        co_return attempt.partial;
    }
    if (start.offset > 0) {
        request.headers.set("Range", "bytes=" + std::to_string(start.offset) + "-");
        request.headers.set("If-Range", start.validator);
        logger().info("Resuming " + attempt.path + " from byte " + std::to_string(start.offset) + " (attempt "
            + std::to_string(number) + ")");
    }
    auto const sidecar = validatorSidecar(attempt.partial);
    auto const onResponse = [&sidecar](HttpResponse const& head) { recordResumeValidator(head, sidecar); };
    Transfer transfer { attempt.partial, start.offset, start.validator, attempt.size, attempt.path };
    HttpResponse response;
    for (bool restarted = false;;) {
        try {
            response = streamDownload(attempt.client, request, transfer, attempt.progress, onResponse, stop);
            break;
        } catch (ResumeRefused const&) {
            // Splicing another version's bytes onto these would make a file that exists nowhere: start again from 0.
            removePartialDownload(attempt.partial);
            if (restarted) {
                throw DownloadError::invalidArtifact(attempt.path, "partial answer to a request for the whole file");
            }
            logger().warning("Resume of " + attempt.path + " answered with other bytes; downloading it again from 0");
            restarted = true;
            request.headers.remove("Range");
            request.headers.remove("If-Range");
            transfer = Transfer { attempt.partial, 0, {}, attempt.size, attempt.path };
        } catch (DownloadError const& error) {
            if (error.kind() == DownloadError::Kind::invalidArtifact) {
                removePartialDownload(attempt.partial);
            }
            throw;
        }
    }
    if (isRateLimited(response.status)) {
        std::rethrow_exception(rateLimitError(response, "downloading " + attempt.path, true));
    }
    if (response.status == 416) {
        removePartialDownload(attempt.partial);
        throw DownloadError::invalidArtifact(attempt.path, "server rejected resume range (416)");
    }
    if (!isSuccessfulStatus(response.status)) {
        throw DownloadError::downloadFailed(attempt.path, std::make_exception_ptr(HttpStatusError(response.status)));
    }
    try {
        validateDownloadedFile(attempt.partial, &response, attempt.path, attempt.size);
    } catch (DownloadError const&) {
        removePartialDownload(attempt.partial);
        throw;
    }
    requireDigest(attempt);
    removeQuietly(sidecar);
    co_return attempt.partial;
}

namespace {

// A file already in place counts only at the size the listing gives, when it gives one: one of another size (copied
// in by hand, cut by a full disk) is fetched again, and the new file renamed over it once whole. `linkCounts`: a link
// in its place counts whatever it points to.
bool isPresent(fs::path const& destination, std::int64_t listedSize, bool linkCounts)
{
    std::error_code error;
    auto const status = fs::symlink_status(destination, error);
    if (error || !fs::exists(status) || (!linkCounts && !fs::exists(destination, error))) {
        return false;
    }
    if (listedSize <= 0 || !fs::is_regular_file(status)) {
        return true;
    }
    auto const size = fs::file_size(destination, error);
    return !error && size == static_cast<std::uintmax_t>(listedSize);
}

} // namespace

lumora::Task<FileDownloadOutcome> downloadFile(std::string path, std::int64_t size, std::string repoId,
    fs::path destination, bool prepareParentDirectory,
    std::optional<lumora::net::HttpClientConfiguration> configuration, ByteProgress progress,
    std::optional<fs::path> within, std::optional<std::string> sha256)
{
    if (isPresent(destination, size, false)) {
        co_return FileDownloadOutcome::alreadyPresent;
    }
    auto const folder = within.value_or(destination.parent_path());
    velquor::detail::requireInsideAsWritten(destination, folder);
    if (prepareParentDirectory) {
        ModelHub::ensureDirectory(destination.parent_path(), folder);
    } else {
        velquor::detail::createFoldersWithoutLinks(destination.parent_path(), folder);
    }
    velquor::detail::requireInside(destination, folder);

    DestinationLock lock;
    bool waited = false;
    while (!lock.tryAcquire(lockFile(partialFile(destination)))) {
        if (!waited) {
            logger().info("Waiting for another download of " + path);
            waited = true;
        }
        co_await lumora::sleepFor(HubExecutors::timers(), lockPollInterval);
    }
    if (isPresent(destination, size, true)) {
        co_return FileDownloadOutcome::alreadyPresent; // the download waited for put it in place
    }
    if (size == 0) {
        int const created = openWithoutLinks(destination, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (created < 0) {
            throwFileError("create empty file", destination);
        }
        ::close(created);
        co_return FileDownloadOutcome::createdEmpty;
    }

    DownloadAttempt attempt {
        path,
        size,
        hubRequest(ModelRegistry::resolveModel(repoId, encodedPath(path))),
        partialFile(destination),
        configuration ? lumora::net::HttpClient::create(*configuration) : ModelHub::session(),
        std::move(progress),
        std::move(sha256),
    };
    std::function<lumora::Task<fs::path>(int)> operation
        = [&attempt](int number) { return downloadAttempt(attempt, number); };
    auto retried = withRetry<fs::path>(path, attemptsPerFile, minimumBackoffSeconds, logger(), operation);
    auto const partial = co_await std::move(retried);
    // Renamed over the destination, so that a failed move leaves any previous file whole.
    fs::rename(partial, destination);
    co_return FileDownloadOutcome::downloaded;
}

lumora::Task<std::string> fetchAttempt(
    std::string description, lumora::net::HttpClient session, lumora::net::HttpRequest request)
{
    if (ModelHub::offlineMode()) {
        throw DownloadError::networkDisabled("fetchFile(" + description + ")");
    }
    co_await lumora::resumeOn(HubExecutors::transfers());
    auto const stop = co_await lumora::currentStopToken();
    HttpResponse response;
    try {
        response = session.perform(request, stop);
    } catch (lumora::net::HttpError const& error) {
        if (error.kind() == lumora::net::HttpError::Kind::cancelled && stop.stop_requested()) {
            throw lumora::CancelledError {};
        }
        throw;
    }
    if (isRateLimited(response.status)) {
        std::rethrow_exception(rateLimitError(response, "fetching " + description, true));
    }
    if (!isSuccessfulStatus(response.status)) {
        throw DownloadError::downloadFailed(description, std::make_exception_ptr(HttpStatusError(response.status)));
    }
    if (auto type = htmlContentType(response)) {
        throw DownloadError::invalidArtifact(description, "server returned Content-Type: " + *type);
    }
    if (response.body.empty()) {
        throw DownloadError::invalidArtifact(description, "empty file");
    }
    if (looksLikeHTML(response.body)) {
        throw DownloadError::invalidArtifact(description, "response body begins with HTML markup");
    }
    co_return std::move(response.body);
}

} // namespace velquor::DownloadUtils
