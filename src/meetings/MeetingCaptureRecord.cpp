/*
 * Keeps a JSON document on disk for a capture in progress, so that a later process can find the
 * recording and finish with it. write stores what encode produces, listed finds the documents left
 * and decode rebuilds the capture from one. decode takes the recording's path as it stands, so
 * namesItsOwnRecording has to be asked before that path is used. A document that cannot be used
 * goes to setAside, and repairRecordingHeader makes the audio file match its contents, with the
 * frame size that channelCount implies.
 */
#include "meetings/MeetingCaptureRecord.hpp"

#include "audio/MeetingAudioFileWriter.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view recordSuffix = ".json";

// Looks only at the end of the name, so "X.json.damaged" does not match and the records set aside
// stay out of listed.
bool hasRecordSuffix(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

fs::path MeetingCaptureRecord::folder(MeetingStore const& store) { return store.audioDirectory() / ".recording"; }

fs::path MeetingCaptureRecord::path(MeetingStore const& store, UUID const& id)
{
    return folder(store) / (id.uuidString() + std::string(recordSuffix));
}

std::vector<fs::path> MeetingCaptureRecord::listed(MeetingStore const& store)
{
    std::vector<fs::path> records;
    std::error_code error;
    fs::directory_iterator it(folder(store), error);
    // A missing folder only means there are no records. Other errors skip the loop and are thrown
    // after it.
    if (error == std::errc::no_such_file_or_directory) {
        return records;
    }
    // increment reports through error instead of throwing. The condition tests it before using the
    // iterator, so a failure midway becomes an exception below, not a shortened list.
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        if (hasRecordSuffix(it->path().filename().string(), recordSuffix)) {
            records.push_back(it->path());
        }
    }
    if (error) {
        throw files::FileError::fromErrno("list", folder(store), error.value());
    }
    std::sort(records.begin(), records.end());
    return records;
}

int MeetingCaptureRecord::channelCount() const
{
    // repairRecordingHeader needs the count the file was recorded with, because it decides the
    // frame size and goes into the header.
    return active.plan.source == MeetingSource::microphoneAndSystemAudio ? 2 : 1;
}

std::string MeetingCaptureRecord::encode() const
{
    Meeting meeting;
    meeting.id = active.id;
    meeting.title = active.plan.title;
    meeting.startedAt = active.startedAt;
    meeting.source = active.plan.source;
    meeting.language = active.plan.language;
    meeting.consent = active.consent;
    // Only the name is known while recording, so no byte count or expiry is given. decode reads
    // the presence of the file back as the capture's audio name.
    meeting.audio = active.audioFileName ? MeetingAudioRetention::retained(*active.audioFileName)
                                         : MeetingAudioRetention::neverRetained();
    meeting.createdAt = active.startedAt;
    meeting.updatedAt = active.startedAt;
    json::Json document;
    // Borrows the library's codec: a library of one meeting, with the capture's policy in the
    // place of the library's. decode depends on both.
    document["capture"] = json::parseJson(encodeMeetingLibrary({ 1, std::vector { meeting }, active.policy }));
    document["recordingPath"] = recordingPath.string();
    return json::serializeJson(document);
}

MeetingCaptureRecord MeetingCaptureRecord::decode(std::string_view bytes)
{
    try {
        auto const document = json::parseJson(bytes);
        auto const library = decodeMeetingLibrary(json::serializeJson(document.at("capture")));
        // Values replaced by fallbacks would no longer be those the capture started with, so such
        // a document is refused like one with no meeting or several.
        if (library.meetings.size() != 1 || !library.appliedFallbacks.empty()) {
            throw MeetingStoreError::corrupted();
        }
        auto const& meeting = library.meetings.front();
        std::optional<std::string> audioFileName;
        if (auto const* file = meeting.audio.retainedFile()) {
            audioFileName = file->fileName;
        } else if (meeting.audio.state() != MeetingAudioRetention::State::neverRetained) {
            // encode writes only retained or neverRetained, so another state cannot come from a
            // capture in progress.
            throw MeetingStoreError::corrupted();
        }
        MeetingCaptureMachine::Active active { meeting.id, { meeting.title, meeting.source, meeting.language },
            library.retentionPolicy, meeting.consent, meeting.startedAt, std::move(audioFileName) };
        return { std::move(active), fs::path(document.at("recordingPath").get<std::string>()) };
    } catch (MeetingStoreError const&) {
        throw;
    } catch (std::exception const&) {
        // A missing key, a wrong JSON type or broken syntax all end as the same error, so callers
        // have one type to handle for a bad record.
        throw MeetingStoreError::corrupted();
    }
}

void MeetingCaptureRecord::write(MeetingStore const& store) const
{
    files::createDirectories(folder(store), files::FileProtection::complete);
    files::atomicWrite(path(store, active.id), encode(), files::FileProtection::complete);
}

bool MeetingCaptureRecord::namesItsOwnRecording(MeetingStore const& store) const
{
    auto const name = recordingPath.filename().string();
    if (!MeetingAudioRetention::isValidFileName(name)) {
        return false;
    }
    if (active.audioFileName) {
        // Paths are compared as written, without resolving links or "..", so the same file spelled
        // another way does not count.
        return recordingPath == store.audioDirectory() / *active.audioFileName;
    }
    // With nothing kept there is no stored name to compare with: the folder is fixed and the name
    // is the recording's own.
    return recordingPath == store.transcriptionArtifactsURL() / name;
}

void MeetingCaptureRecord::setAside(fs::path const& record)
{
    auto aside = record;
    aside += ".damaged";
    std::error_code ignored;
    // An older damaged copy of the same name is given up to make room. Usually there is none, so
    // the outcome is not looked at.
    fs::remove(aside, ignored);
    files::moveItem(record, aside);
}

std::optional<std::uint64_t> repairRecordingHeader(fs::path const& path, int channelCount)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, so the truncation below cannot reach the
    // file behind one.
    int const fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw files::FileError::fromErrno("open", path, errno);
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        auto const error = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        throw files::FileError::fromErrno("inspect", path, error);
    }
    // channelCount must be at least 1, since this divides below. With two channels a frame is 4
    // bytes: 10 bytes after the header give 10 / 4 * 4 = 8, and the last 2 are cut off. Data
    // beyond the writer's maximum is cut off as well.
    auto const frameBytes = static_cast<std::uint64_t>(channelCount) * 2;
    auto const size = static_cast<std::uint64_t>(info.st_size);
    auto const held = size > MeetingAudioFileWriter::headerSize ? size - MeetingAudioFileWriter::headerSize : 0;
    auto const data = std::min(held / frameBytes * frameBytes, MeetingAudioFileWriter::maximumDataBytes);
    auto const header = MeetingAudioFileWriter::header(static_cast<std::uint32_t>(data), channelCount);
    auto const total = MeetingAudioFileWriter::headerSize + data;
    // ftruncate also lengthens a file shorter than the header, which the write then fills in, so
    // an empty file ends up as a header with no samples. The sync comes last to cover both
    // changes.
    bool const written = ::ftruncate(fd, static_cast<off_t>(total)) == 0
        && ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) && ::fsync(fd) == 0;
    // Saved first because close may change errno.
    auto const error = errno;
    ::close(fd);
    if (!written) {
        throw files::FileError::fromErrno("write", path, error);
    }
    return total;
}

} // namespace lumora
