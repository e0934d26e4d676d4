#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/Task.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

// Fetches one auxiliary file (a lexicon cache...) to a fixed place on disk, or a small resource into memory, in one
// request without resumption or retry. Stateless: the session and logger come from the caller; any number of calls may
// run at once from any thread.
namespace velquor::AssetDownloader {

// Both are called on a transfer thread and must be safe to call from any thread.
using DataWriter = std::function<void(std::string const& bytes, std::filesystem::path const& destination)>;
using FileMover = std::function<void(std::filesystem::path const& temporary, std::filesystem::path const& destination)>;

// `data` fetches the body into memory and hands it to the writer; `file` streams it to a temporary file beside the
// destination and hands that to the mover.
struct TransferMode {
    enum class Kind {
        data,
        file,
    };

    Kind kind = Kind::data;
    DataWriter writer;
    FileMover mover;

    static TransferMode data(DataWriter writer) { return { Kind::data, std::move(writer), {} }; }
    static TransferMode file(FileMover mover) { return { Kind::file, {}, std::move(mover) }; }
};

struct Descriptor {
    std::string description; // for log lines and errors
    std::string remoteURL;
    std::filesystem::path destinationURL;
    bool skipIfExists = false;
    TransferMode transferMode;
};

// Replaces the destination atomically with the bytes.
DataWriter const& defaultDataWriter();
// Renames the temporary file over the destination, so that a failed move leaves the previous file whole.
FileMover const& defaultFileMover();

class Error : public std::exception {
public:
    enum class Kind {
        invalidResponse,
    };

    // `statusCode` is −1 when the answer was not HTTP.
    static Error invalidResponse(std::string description, int statusCode);

    Kind kind() const noexcept { return Kind::invalidResponse; }
    std::string const& description() const noexcept { return description_; }
    int statusCode() const noexcept { return statusCode_; }
    char const* what() const noexcept override { return text_.c_str(); }

private:
    Error(std::string description, int statusCode);

    std::string description_;
    int statusCode_;
    std::string text_;
};

// Puts the asset at its destination (at once when `skipIfExists` and something is there) and returns the
// destination. Throws Error, the transport's HttpError, or the writer's, mover's or file system's error.
lumora::Task<std::filesystem::path> ensure(Descriptor descriptor, lumora::net::HttpClient session, AppLogger logger);

// The body of a 2xx answer. Throws Error or the transport's HttpError.
lumora::Task<std::string> fetchData(
    std::string from, std::string description, lumora::net::HttpClient session, AppLogger logger);

} // namespace velquor::AssetDownloader
