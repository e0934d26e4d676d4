/*
 * Saves library documents one at a time on a background thread, through a single waiting slot.
 * write fills the slot and wakes the thread; run empties it, saves with the mutex released,
 * reports the outcome and looks again. The destructor requests a stop and joins.
 */
#include "library/LibraryDocumentWriter.hpp"

#include <utility>

#include "library/LocalLibraryStore.hpp"

namespace lumora {

LibraryDocumentWriter::LibraryDocumentWriter(std::shared_ptr<LocalLibraryStore const> store)
    : store_(std::move(store))
    , thread_([this](std::stop_token stop) { run(stop); })
{
}

LibraryDocumentWriter::~LibraryDocumentWriter()
{
    thread_.request_stop();
    thread_.join();
}

void LibraryDocumentWriter::write(LibraryPayload payload, Written written)
{
    {
        std::lock_guard lock(mutex_);
        pending_ = Pending { std::move(payload), std::move(written) };
    }
    changed_.notify_all();
}

void LibraryDocumentWriter::waitUntilWritten()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ && !writing_; });
}

void LibraryDocumentWriter::run(std::stop_token const& stop)
{
    std::unique_lock lock(mutex_);
    while (true) {
        // A stop still writes what was handed over: the document is never left behind.
        changed_.wait(lock, stop, [this] { return pending_.has_value(); });
        if (!pending_) {
            return;
        }
        auto next = std::move(*pending_);
        pending_.reset();
        // Set under the same lock that empties the slot, so waitUntilWritten cannot find both idle
        // in between.
        writing_ = true;
        lock.unlock();
        std::exception_ptr error;
        try {
            store_->save(next.payload);
        } catch (...) {
            error = std::current_exception();
        }
        // Called unlocked and before writing_ is cleared: the callback may hand over another
        // document, and waitUntilWritten returns only after it has finished.
        if (next.written) {
            next.written(error);
        }
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

} // namespace lumora
