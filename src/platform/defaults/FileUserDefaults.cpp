/*
 * Keeps the defaults in memory and mirrors them to a file, either before a change returns or later
 * from a background thread. Each kept change raises a generation number, and the generation last
 * dealt with on the file side tells both paths whether anything is pending. One mutex guards the
 * values and another the file; when both are needed, the values' mutex is taken first. Destruction
 * stops the thread after a last attempt at pending changes.
 */
#include "platform/defaults/FileUserDefaults.hpp"

#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/detail/DefaultsJson.hpp"
#include "platform/files/DamagedFile.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"

#include <stdexcept>

namespace lumora {
namespace fs = std::filesystem;

FileUserDefaults::FileUserDefaults(
    fs::path path, ManagedDefaults managed, DefaultsValue::Dictionary values, std::optional<fs::path> setAsideCopy)
    : UserDefaults(std::move(managed))
    , path_(std::move(path))
    , setAsideCopy_(std::move(setAsideCopy))
    , values_(std::move(values))
{
}

std::unique_ptr<FileUserDefaults> FileUserDefaults::load(fs::path path, ManagedDefaults managed, Clock const& clock)
{
    std::optional<files::Bytes> bytes;
    try {
        bytes = files::readFileIfPresent(path);
    } catch (files::FileError const& error) {
        throw DefaultsError(DefaultsError::Kind::unreadable, path.string(), error.what());
    }
    DefaultsValue::Dictionary values;
    std::optional<fs::path> copy;
    if (bytes) {
        // Only std::invalid_argument counts as damage. The values then stay empty, and the
        // constructor receives the path of the set-aside copy.
        try {
            values = detail::decodeDefaultsDocument(*bytes);
        } catch (std::invalid_argument const&) {
            try {
                copy = files::setAsideDamaged(path, clock.now());
            } catch (files::FileError const& error) {
                throw DefaultsError(DefaultsError::Kind::damaged, path.string(), error.what());
            }
        }
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<FileUserDefaults>(
        new FileUserDefaults(std::move(path), std::move(managed), std::move(values), std::move(copy)));
}

// Returns a copy, because a reference into the map could be invalidated once the lock is released.
std::optional<DefaultsValue> FileUserDefaults::storedValue(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    return std::nullopt;
}

// The flag is set under the mutex so that the writer cannot miss it between testing its condition
// and going to sleep. The join must come before the members the thread uses are destroyed.
FileUserDefaults::~FileUserDefaults()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
}

void FileUserDefaults::writeLocked(DefaultsValue::Dictionary const& values, std::uint64_t generation)
{
    // Drops stale snapshots: if the thread took generation 4 and store() has since written 5,
    // writing 4 now would undo the newer change.
    if (generation <= writtenGeneration_) {
        return;
    }
    try {
        if (auto const folder = path_.parent_path(); !folder.empty() && !files::fileExists(folder)) {
            files::createDirectories(folder, files::FileProtection::complete);
        }
        files::atomicWrite(path_, detail::encodeDefaultsDocument(values), files::FileProtection::complete);
    } catch (files::FileError const& error) {
        throw DefaultsError(DefaultsError::Kind::writeFailed, path_.string(), error.what());
    }
    // Reached only after a successful write, so a failed store() leaves its generation number free
    // for the next change.
    writtenGeneration_ = generation;
}

// An empty `value` removes the key. The values' mutex is held through the write, so readers wait
// for the disk and synchronous changes reach it in order. A failed write throws before memory is
// touched.
void FileUserDefaults::store(std::string const& key, std::optional<DefaultsValue> value)
{
    std::lock_guard lock(mutex_);
    // Change a copy and keep it only once it is on disk, so memory never holds what the file lacks (but for
    // best-effort changes on their way).
    auto next = values_;
    if (value) {
        next.insert_or_assign(key, std::move(*value));
    } else {
        next.erase(key);
    }
    {
        std::lock_guard file(fileMutex_);
        // The copy also holds any best-effort changes still pending, so this write covers them and
        // the thread finds nothing left to do.
        writeLocked(next, generation_ + 1);
    }
    values_ = std::move(next);
    ++generation_;
}

// The new value is visible to readers at once, before it is on disk, and a failed write is not
// reported to the caller.
void FileUserDefaults::storeLater(std::string const& key, DefaultsValue value)
{
    {
        std::lock_guard lock(mutex_);
        values_.insert_or_assign(key, std::move(value));
        ++generation_;
        // The thread runs until destruction, so it stays joinable and is started only once.
        if (!writer_.joinable()) {
            writer_ = std::thread([this] { writeBehind(); });
        }
    }
    changed_.notify_one();
}

// Loops over wait, snapshot and write. Changes made during a write raise the generation, so the
// next wait returns at once and one further write covers them all.
void FileUserDefaults::writeBehind()
{
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] {
            std::lock_guard file(fileMutex_);
            return stopping_ || generation_ > writtenGeneration_;
        });
        std::uint64_t written = 0;
        {
            std::lock_guard file(fileMutex_);
            written = writtenGeneration_;
        }
        if (generation_ <= written) {
            return; // stopping, nothing pending
        }
        // Encoded and written without holding the values: readers and other changes go on meanwhile.
        auto const snapshot = values_;
        // Taken under the same lock as the snapshot, so the number matches the values exactly.
        auto const generation = generation_;
        lock.unlock();
        {
            std::lock_guard file(fileMutex_);
            // A failed generation is marked as dealt with too; otherwise the wait would return
            // immediately and the loop would retry without pause, even during destruction.
            try {
                writeLocked(snapshot, generation);
            } catch (DefaultsError const&) {
                // Best effort: the next change tries again with everything; the file keeps its last state.
                writtenGeneration_ = generation;
            }
        }
        lock.lock();
    }
}

} // namespace lumora
