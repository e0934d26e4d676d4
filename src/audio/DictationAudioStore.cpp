#include "audio/DictationAudioStore.hpp"

#include "platform/files/FileError.hpp"

#include <system_error>

namespace lumora {
namespace fs = std::filesystem;

namespace {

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
    auto const window = retentionWindow(retention);
    if (!window) {
        return;
    }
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

} // namespace lumora
