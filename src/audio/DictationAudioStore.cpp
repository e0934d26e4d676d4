/*
 * Moves one recording at a time from a fixed pending file to a file named after its dictation.
 * beginRecording() opens the writer, append() feeds it and finishRecording() either renames the
 * result or deletes it; writer_ being set is what marks a recording as open. A pending file found
 * without a writer is treated as left by an earlier run, and has to be recovered before the next
 * beginRecording(), which hides it. The sweeps for age and orphans work from file names and dates
 * alone.
 */
#include "audio/DictationAudioStore.hpp"

#include "platform/files/FileError.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

namespace lumora {
namespace fs = std::filesystem;

namespace {

// A kept recording is a UUID plus .wav. The pending file has the same extension but its stem is no
// UUID, which keeps it out of the listing and so out of retention and orphan removal.
std::optional<UUID> recordingID(fs::path const& path)
{
    if (path.extension() != ".wav") {
        return std::nullopt;
    }
    return UUID::parse(path.stem().string());
}

void removeQuietly(fs::path const& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Writes the header of `dataBytes` and cuts what follows them (a half-written sample), on disk before it returns.
bool repairHeader(fs::path const& path, std::uint64_t dataBytes)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // The narrowing loses nothing, because leftoverRecordingLocked() has capped the size below the
    // 32-bit maximum.
    auto const header = MeetingAudioFileWriter::header(static_cast<std::uint32_t>(dataBytes), 1);
    ssize_t written = 0;
    do {
        written = ::pwrite(fd, header.data(), header.size(), 0);
    } while (written < 0 && errno == EINTR);
    // The steps stop at the first failure: the file is cut only after the whole header was
    // written, and a short write counts as a failure. fsync comes last so that it covers both
    // changes.
    bool const repaired = written == static_cast<ssize_t>(header.size())
        && ::ftruncate(fd, static_cast<off_t>(MeetingAudioFileWriter::headerSize + dataBytes)) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return repaired;
}

} // namespace

DictationAudioStore::DictationAudioStore(fs::path applicationFolder)
    : directory_(std::move(applicationFolder) / folderName)
{
}

std::unique_ptr<DictationAudioStore> DictationAudioStore::create(files::ApplicationSupport const& support)
{
    // Only the data root itself may be made here; the store's own folders wait for the first recording.
    std::error_code error;
    fs::create_directories(support.dataRoot(), error);
    if (error) {
        throw files::FileError::fromErrno("create the application support folder", support.dataRoot(), error.value());
    }
    return std::make_unique<DictationAudioStore>(support.applicationFolder());
}

// A recording still open is discarded and replaced. When this answers false no writer is set, so
// append() drops its bytes and finishRecording() answers nothing.
bool DictationAudioStore::beginRecording()
{
    std::lock_guard lock(mutex_);
    if (writer_) {
        writer_->discard();
        writer_.reset();
    }
    std::error_code error;
    fs::create_directories(directory_, error);
    if (error) {
        return false;
    }
    try {
        writer_ = std::make_unique<MeetingAudioFileWriter>(directory_ / pendingFileName, 1);
    } catch (std::exception const&) {
        return false;
    }
    return true;
}

void DictationAudioStore::append(std::span<std::uint8_t const> pcm16k)
{
    std::lock_guard lock(mutex_);
    if (writer_) {
        writer_->append(pcm16k);
    }
}

std::optional<fs::path> DictationAudioStore::finishRecording(std::optional<UUID> const& dictationID)
{
    std::lock_guard lock(mutex_);
    if (!writer_) {
        return std::nullopt;
    }
    // Taking the writer out first leaves the store idle on each path below, including the
    // failures.
    auto writer = std::move(writer_);
    auto const pending = writer->path();
    auto const result = writer->finish();
    if (!dictationID || result.wasAlreadyFinished || result.totalSize <= MeetingAudioFileWriter::headerSize) {
        removeQuietly(pending);
        return std::nullopt;
    }
    auto const destination = directory_ / (dictationID->uuidString() + ".wav");
    removeQuietly(destination);
    std::error_code error;
    fs::rename(pending, destination, error);
    if (error) {
        removeQuietly(pending);
        return std::nullopt;
    }
    return destination;
}

std::optional<fs::path> DictationAudioStore::recordingURL(UUID const& dictationID) const
{
    auto const path = directory_ / (dictationID.uuidString() + ".wav");
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        return path;
    }
    return std::nullopt;
}

void DictationAudioStore::deleteAllAudio()
{
    {
        std::lock_guard lock(mutex_);
        if (writer_) {
            writer_->discard();
            writer_.reset();
        }
    }
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
}

void DictationAudioStore::applyRetention(DictationAudioRetention retention, Date now)
{
    if (retention == DictationAudioRetention::never) {
        deleteAllAudio();
        return;
    }
    // No window means that recordings are kept whatever their age.
    auto const window = retentionWindow(retention);
    if (!window) {
        return;
    }
    // A file written exactly at the cut-off stays. With a window of 24 hours and now at Tuesday
    // 10:00, one from Monday 09:59 goes and one from Monday 10:00 is kept.
    auto const cutOff = now - *window;
    for (auto const& path : storedRecordingURLs()) {
        std::error_code error;
        auto const written = fs::last_write_time(path, error);
        // An unreadable date counts as the distant past.
        bool const expired = error || std::chrono::file_clock::to_sys(written) < cutOff;
        if (expired) {
            removeQuietly(path);
        }
    }
}

// The paths are collected before a caller deletes any of them, so removal does not disturb the
// directory iteration. A missing folder gives an empty list.
std::vector<fs::path> DictationAudioStore::storedRecordingURLs() const
{
    std::vector<fs::path> recordings;
    std::error_code error;
    fs::directory_iterator it(directory_, error);
    if (error) {
        return recordings;
    }
    for (auto const& entry : it) {
        if (recordingID(entry.path())) {
            recordings.push_back(entry.path());
        }
    }
    return recordings;
}

void DictationAudioStore::removeOrphans(std::set<UUID> const& keeping)
{
    for (auto const& path : storedRecordingURLs()) {
        auto const id = recordingID(path);
        if (id && !keeping.contains(*id)) {
            removeQuietly(path);
        }
    }
}

std::optional<DictationAudioStore::LeftoverRecording> DictationAudioStore::leftoverRecording() const
{
    std::lock_guard lock(mutex_);
    return leftoverRecordingLocked();
}

// The caller holds mutex_, which is not recursive; that is why recoverLeftoverRecording() uses
// this and not leftoverRecording().
std::optional<DictationAudioStore::LeftoverRecording> DictationAudioStore::leftoverRecordingLocked() const
{
    if (writer_) {
        return std::nullopt; // the recording of this run
    }
    auto const pending = directory_ / pendingFileName;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(pending, error))) {
        return std::nullopt;
    }
    auto const size = fs::file_size(pending, error);
    if (error) {
        return std::nullopt;
    }
    auto const written = fs::last_write_time(pending, error);
    if (error) {
        return std::nullopt;
    }
    // The header's sizes are 32-bit: audio beyond them cannot be described and is cut.
    std::uint64_t const limit = std::numeric_limits<std::uint32_t>::max() - 36U;
    // Whole 16-bit samples only: 1001 bytes after the header count as 1000. The cap itself,
    // 4294967259, is odd, so the mask turns it into 4294967258.
    std::uint64_t dataBytes = size > MeetingAudioFileWriter::headerSize ? size - MeetingAudioFileWriter::headerSize : 0;
    dataBytes = std::min(dataBytes, limit) & ~std::uint64_t(1);
    return LeftoverRecording { dataBytes, std::chrono::file_clock::to_sys(written) };
}

std::optional<fs::path> DictationAudioStore::recoverLeftoverRecording(std::optional<UUID> const& dictationID)
{
    std::lock_guard lock(mutex_);
    auto const leftover = leftoverRecordingLocked();
    if (!leftover) {
        return std::nullopt;
    }
    auto const pending = directory_ / pendingFileName;
    if (!dictationID || leftover->dataBytes == 0) {
        removeQuietly(pending);
        return std::nullopt;
    }
    std::error_code error;
    // Read before the repair, because writing the header and cutting the file set a new
    // modification time.
    auto const written = fs::last_write_time(pending, error);
    if (error || !repairHeader(pending, leftover->dataBytes)) {
        return std::nullopt;
    }
    // Its age under the retention counts from the recording, not from this repair.
    fs::last_write_time(pending, written, error);
    auto const destination = directory_ / (dictationID->uuidString() + ".wav");
    removeQuietly(destination);
    // The rename sets error afresh, so a failure to restore the date above does not stop the move.
    fs::rename(pending, destination, error);
    if (error) {
        return std::nullopt;
    }
    return destination;
}

} // namespace lumora
