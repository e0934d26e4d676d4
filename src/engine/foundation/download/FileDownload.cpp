#include "engine/foundation/download/FileDownload.hpp"

#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "engine/foundation/download/HttpStatusError.hpp"
#include "engine/foundation/download/HubExecutors.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "engine/foundation/download/detail/HubPaths.hpp"
#include "engine/foundation/download/detail/HubText.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/ResumeOn.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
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

bool isSuccessfulStatus(int status) { return status >= 200 && status <= 299; }

[[noreturn]] void throwFileError(char const* what, fs::path const& at)
{
    throw fs::filesystem_error(what, at, std::error_code(errno, std::generic_category()));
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

// One transfer of `request` into the partial file. Returns the final response (body not kept), whatever its status.
HttpResponse streamDownload(lumora::net::HttpClient const& client, lumora::net::HttpRequest const& request,
    fs::path const& to, std::int64_t resumeOffset, ByteProgress const& onProgress,
    std::function<void(HttpResponse const&)> const& onResponse, std::stop_token const& stop)
{
    HttpResponse final;
    PartialWriter writer;
    std::int64_t written = 0;
    std::int64_t total = -1;
    auto onHeaders = [&](HttpResponse const& head) {
        final = head;
        onResponse(head);
        if (!isSuccessfulStatus(head.status)) {
            return; // an error body is read and dropped
        }
        bool const resumed = head.status == 206;
        writer.open(to, resumed);
        written = resumed ? resumeOffset : 0;
        total = expectedTotal(head, written);
    };
    auto onChunk = [&](std::string_view chunk) {
        if (!writer.isOpen()) {
            return;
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

std::optional<std::string> readSidecar(fs::path const& sidecar)
{
    std::ifstream in(sidecar, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::string(velquor::detail::trimmedWhitespace(text.str()));
}

void removeQuietly(fs::path const& at)
{
    std::error_code ignored;
    fs::remove(at, ignored);
}

std::string readStart(fs::path const& at)
{
    std::ifstream in(at, std::ios::binary);
    if (!in) {
        return {};
    }
    std::string bytes(sniffedBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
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

// How an attempt starts: from 0, from an offset with its validator, or with the partial file already complete.
struct ResumePoint {
    std::int64_t offset = 0;
    std::string validator;
    bool complete = false;
};

ResumePoint resumePoint(DownloadAttempt const& attempt)
{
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

std::optional<std::int64_t> fileSize(fs::path const& at)
{
    std::error_code error;
    auto const size = fs::file_size(at, error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(size);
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
    // Atomic: a reader sees the old validator or the new one, never half of it.
    auto temporary = sidecar;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << *validator;
        if (!out.flush()) {
            removeQuietly(temporary);
            return;
        }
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
    auto const response = streamDownload(
        attempt.client, request, attempt.partial, start.offset, attempt.progress,
        [&sidecar](HttpResponse const& head) { recordResumeValidator(head, sidecar); }, stop);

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
    removeQuietly(sidecar);
    co_return attempt.partial;
}

lumora::Task<FileDownloadOutcome> downloadFile(std::string path, std::int64_t size, std::string repoId,
    fs::path destination, bool prepareParentDirectory,
    std::optional<lumora::net::HttpClientConfiguration> configuration, ByteProgress progress,
    std::optional<fs::path> within)
{
    if (fs::exists(destination)) {
        co_return FileDownloadOutcome::alreadyPresent;
    }
    auto const folder = within.value_or(destination.parent_path());
    velquor::detail::requireInsideAsWritten(destination, folder);
    if (prepareParentDirectory) {
        ModelHub::ensureDirectory(destination.parent_path(), folder);
    } else {
        fs::create_directories(destination.parent_path());
    }
    velquor::detail::requireInside(destination, folder);
    if (size == 0) {
        std::ofstream created(destination, std::ios::binary);
        co_return FileDownloadOutcome::createdEmpty;
    }

    DownloadAttempt attempt {
        path,
        size,
        hubRequest(ModelRegistry::resolveModel(repoId, encodedPath(path))),
        partialFile(destination),
        configuration ? lumora::net::HttpClient::create(*configuration) : ModelHub::session(),
        std::move(progress),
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
