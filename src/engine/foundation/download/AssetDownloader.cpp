/*
 * Downloads one resource per call, either to a path on disk or into a string. Both coroutines
 * first move to the transfer executor, then take the task's stop token, refuse addresses that are
 * not web addresses, and run the request through transfer, which translates cancellation. A body
 * reaches the writer, the mover or the caller only after a 2xx status, so an error answer does not
 * replace a file already at the destination.
 */
#include "engine/foundation/download/AssetDownloader.hpp"

#include "engine/foundation/download/HubExecutors.hpp"
#include "engine/foundation/download/detail/HubURL.hpp"
#include "platform/files/Files.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/ResumeOn.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velquor::AssetDownloader {

namespace fs = std::filesystem;

namespace {

bool isSuccess(int status) { return status >= 200 && status <= 299; }

bool isHttpAddress(std::string const& url) { return velquor::detail::HubURL::parse(url).has_value(); }

// A uniquely named file beside the destination, so that the move is a rename on one file system. Removed with this
// object unless released.
class TemporaryFile {
public:
    // For "lexicon.bin" the pattern is ".lexicon.bin.download-XXXXXX". mkostemp overwrites the six
    // X in place, hence the mutable string, and creates the file under a name not yet taken.
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    explicit TemporaryFile(fs::path const& destination)
    {
        std::string hidden = ".";
        hidden += destination.filename().string();
        hidden += ".download-XXXXXX";
        auto pattern = (destination.parent_path() / hidden).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            throw fs::filesystem_error(
                "create temporary file", pattern, std::error_code(errno, std::generic_category()));
        }
        path_ = pattern;
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    // Runs on success and on exceptions alike. Once a mover has renamed the file away, the removal
    // finds nothing at the path, and the error code overload keeps the destructor from throwing.
    ~TemporaryFile()
    {
        closeFile();
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

    fs::path const& path() const { return path_; }

    void write(std::string_view chunk)
    {
        // A write may accept only part of the chunk: if 4 of 10 bytes go through, the loop offers
        // the other 6. A call interrupted by a signal is repeated.
        while (!chunk.empty()) {
            auto const written = ::write(fd_, chunk.data(), chunk.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw fs::filesystem_error(
                    "write temporary file", path_, std::error_code(errno, std::generic_category()));
            }
            chunk.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void closeFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            // Makes a second call harmless. The destructor closes again, and by then the same
            // number could belong to a file opened by another thread.
            fd_ = -1;
        }
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// Runs a transfer, turning the transport's cancellation into CancelledError when the task was asked to stop.
template <typename F>
auto transfer(std::stop_token const& stop, F&& work)
{
    try {
        return work();
    } catch (lumora::net::HttpError const& error) {
        // A cancellation reported without a stop request passes on as the transport's own error.
        if (error.kind() == lumora::net::HttpError::Kind::cancelled && stop.stop_requested()) {
            throw lumora::CancelledError {};
        }
        throw;
    }
}

lumora::net::HttpRequest requestFor(std::string const& url)
{
    lumora::net::HttpRequest request;
    request.url = url;
    return request;
}

// Streams a 2xx body into a temporary file beside the destination and hands it to the mover.
void ensureByFile(Descriptor const& descriptor, lumora::net::HttpClient const& session, std::stop_token const& stop)
{
    TemporaryFile temporary(descriptor.destinationURL);
    // Zero is no success, so if no headers arrive the body is dropped and the call ends in
    // invalidResponse.
    int status = 0;
    auto onHeaders = [&](lumora::net::HttpResponse const& head) { status = head.status; };
    auto onChunk = [&](std::string_view chunk) {
        // The body of an error answer is not written to disk.
        if (isSuccess(status)) {
            temporary.write(chunk);
        }
    };
    transfer(stop, [&] {
        session.performStreaming(requestFor(descriptor.remoteURL), onHeaders, onChunk, stop);
        return 0;
    });
    temporary.closeFile();
    if (!isSuccess(status)) {
        throw Error::invalidResponse(descriptor.description, status);
    }
    descriptor.transferMode.mover(temporary.path(), descriptor.destinationURL);
}

} // namespace

// The message uses the member description_, since the parameter has been moved from; this works
// because description_ is declared before text_.
Error::Error(std::string description, int statusCode)
    : description_(std::move(description))
    , statusCode_(statusCode)
    , text_("Unexpected response (status " + std::to_string(statusCode) + ") while downloading " + description_)
{
}

Error Error::invalidResponse(std::string description, int statusCode)
{
    return Error(std::move(description), statusCode);
}

DataWriter const& defaultDataWriter()
{
    static DataWriter const writer = [](std::string const& bytes, fs::path const& destination) {
        lumora::files::atomicWrite(destination, std::string_view(bytes), lumora::files::FileProtection::none);
    };
    return writer;
}

FileMover const& defaultFileMover()
{
    // A rename needs both paths on one file system, which the temporary file's place beside the
    // destination provides. On failure it throws, and the temporary file is then removed.
    static FileMover const mover
        = [](fs::path const& temporary, fs::path const& destination) { fs::rename(temporary, destination); };
    return mover;
}

// The parameters are taken by value so that they live in the coroutine frame; the destination
// reference below stays valid across suspensions for that reason.
lumora::Task<fs::path> ensure(Descriptor descriptor, lumora::net::HttpClient session, AppLogger logger)
{
    co_await lumora::resumeOn(HubExecutors::transfers());
    auto const stop = co_await lumora::currentStopToken();
    auto const& destination = descriptor.destinationURL;
    // Only existence is tested, so a file already there is returned whatever it contains.
    if (descriptor.skipIfExists && lumora::files::fileExists(destination)) {
        co_return destination;
    }
    fs::create_directories(destination.parent_path());
    logger.info("Downloading " + descriptor.description + "\u2026");
    // Only web addresses are fetched: any other scheme is an answer that is not HTTP.
    if (!isHttpAddress(descriptor.remoteURL)) {
        throw Error::invalidResponse(descriptor.description, -1);
    }
    if (descriptor.transferMode.kind == TransferMode::Kind::data) {
        auto const response = transfer(stop, [&] { return session.perform(requestFor(descriptor.remoteURL), stop); });
        if (!isSuccess(response.status)) {
            throw Error::invalidResponse(descriptor.description, response.status);
        }
        // The writer must be set: a default TransferMode has kind data and an empty writer, and
        // calling that throws std::bad_function_call.
        descriptor.transferMode.writer(response.body, destination);
    } else {
        ensureByFile(descriptor, session, stop);
    }
    logger.info("Cached " + descriptor.description + " at " + destination.string());
    co_return destination;
}

lumora::Task<std::string> fetchData(
    std::string from, std::string description, lumora::net::HttpClient session, AppLogger logger)
{
    co_await lumora::resumeOn(HubExecutors::transfers());
    auto const stop = co_await lumora::currentStopToken();
    logger.debug("Fetching " + description + " from " + from);
    if (!isHttpAddress(from)) {
        throw Error::invalidResponse(description, -1);
    }
    auto response = transfer(stop, [&] { return session.perform(requestFor(from), stop); });
    if (!isSuccess(response.status)) {
        throw Error::invalidResponse(description, response.status);
    }
    // A member of a local is not moved implicitly, so without std::move the whole body would be
    // copied.
    co_return std::move(response.body);
}

} // namespace velquor::AssetDownloader
