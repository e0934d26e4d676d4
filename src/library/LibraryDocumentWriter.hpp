#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "library/LibraryPayload.hpp"

namespace lumora {

class LocalLibraryStore;

// Writes the library document on a thread of its own, so that encoding the history and syncing the file never
// hold up the main actor. Only the newest document matters: one handed over while another waits replaces it, and
// one handed over during a write is written after it. Any thread may call; `written` runs on the writer's thread
// once its document is on disk, or with the error that kept it off (never for a document replaced unwritten).
class LibraryDocumentWriter {
public:
    using Written = std::function<void(std::exception_ptr)>;

    explicit LibraryDocumentWriter(std::shared_ptr<LocalLibraryStore const> store);
    // Writes what was handed over, then ends the thread.
    ~LibraryDocumentWriter();

    LibraryDocumentWriter(LibraryDocumentWriter const&) = delete;
    LibraryDocumentWriter& operator=(LibraryDocumentWriter const&) = delete;

    void write(LibraryPayload payload, Written written);
    // Returns once every document handed over before the call is on disk or has failed.
    void waitUntilWritten();

private:
    struct Pending {
        LibraryPayload payload;
        Written written;
    };

    void run(std::stop_token const& stop);

    std::shared_ptr<LocalLibraryStore const> const store_;
    std::mutex mutex_; // guards: pending_, writing_
    std::condition_variable_any changed_;
    std::optional<Pending> pending_;
    bool writing_ = false;
    std::jthread thread_; // last: started once the members above exist, joined before they go
};

} // namespace lumora
