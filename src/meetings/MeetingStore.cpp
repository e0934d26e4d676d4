/*
 * Keeps the meeting document and the audio files it names in step on disk. A write applies the
 * retention policy, moves expired audio into a staging folder, replaces the document atomically
 * and only then deletes the staged files. If that is interrupted, the document on disk decides:
 * staged files it still names go back, the others are deleted. Repair uses the same rule for stray
 * files in the audio folder. Folders are checked to be real directories directly inside their
 * parent before files in them are touched by these steps.
 */
#include "meetings/MeetingStore.hpp"

#include "meetings/MeetingStoreError.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using files::FileError;

[[noreturn]] void throwInvalidName(fs::path const& path)
{
    throw FileError(FileError::Kind::invalidPath, "check", path, 0);
}

[[noreturn]] void throwPlaceTaken(fs::path const& path)
{
    throw FileError(FileError::Kind::alreadyExists, "move to", path, EEXIST);
}

// The whole list is gathered before callers move or delete entries, because changing a folder
// during iteration leaves open what the iterator sees. A failed step ends the loop and is reported
// after it, so a partial list is not returned.
std::vector<fs::path> listedEntries(fs::path const& folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    if (error) {
        throw FileError::fromErrno("list", folder, error.value());
    }
    return entries;
}

// ".staged" goes once nothing is left in it.
void removeStagingWhenEmpty(fs::path const& staging)
{
    if (files::fileExists(staging) && listedEntries(staging).empty()) {
        std::error_code error;
        // A false result without an error means that the folder was already gone, which is fine.
        if (!fs::remove(staging, error) && error) {
            throw FileError::fromErrno("remove", staging, error.value());
        }
    }
}

void removeTree(fs::path const& path)
{
    std::error_code error;
    // A path that does not exist is no error here, and symbolic links are removed without being
    // followed.
    fs::remove_all(path, error);
    if (error) {
        throw FileError::fromErrno("remove", path, error.value());
    }
}

bool isRegularFile(fs::path const& path)
{
    // lstat looks at the entry itself, so a symbolic link to a regular file does not count as one.
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0) {
        throw FileError::fromErrno("inspect", path, errno);
    }
    return S_ISREG(info.st_mode);
}

} // namespace

MeetingStore::MeetingStore(std::filesystem::path folder)
    : folder_(std::move(folder))
{
}

MeetingStore MeetingStore::create(files::ApplicationSupport const& support)
{
    auto folder = support.applicationFolder();
    files::createDirectories(folder);
    return MeetingStore(std::move(folder));
}

// --- Folders ------------------------------------------------------------------------------------

void MeetingStore::ensureContained(fs::path const& child, fs::path const& parent)
{
    struct stat info { };
    if (::lstat(child.c_str(), &info) != 0) {
        // A child that does not exist yet passes, which lets callers check before they create it.
        if (errno == ENOENT) {
            return;
        }
        throw FileError::fromErrno("inspect", child, errno);
    }
    // As lstat does not follow links, a symbolic link to a directory is refused here too.
    if (!S_ISDIR(info.st_mode)) {
        throwInvalidName(child);
    }
    std::error_code error;
    // Both sides are resolved, since the parent may itself be reached through a link. With /a
    // linking to /b, the child /a/x resolves to /b/x, whose parent equals the resolved /b.
    auto const resolvedParent = fs::weakly_canonical(parent, error);
    auto const resolvedChild = error ? fs::path() : fs::weakly_canonical(child, error);
    if (error || resolvedChild.parent_path() != resolvedParent) {
        throwInvalidName(child);
    }
}

fs::path MeetingStore::prepareAudioDirectory() const
{
    // Checked on both sides of the creation: the first check stops before anything is created
    // through a link, and the second looks at the folder that now exists, which the first let pass
    // if it was missing.
    ensureContained(audioDirectory(), folder_);
    files::createDirectories(audioDirectory(), files::FileProtection::complete);
    ensureContained(audioDirectory(), folder_);
    return audioDirectory();
}

fs::path MeetingStore::prepareTranscriptionArtifactsDirectory() const
{
    prepareAudioDirectory();
    ensureContained(transcriptionArtifactsURL(), audioDirectory());
    files::createDirectories(transcriptionArtifactsURL(), files::FileProtection::complete);
    ensureContained(transcriptionArtifactsURL(), audioDirectory());
    return transcriptionArtifactsURL();
}

// --- The document ---------------------------------------------------------------------------------

std::optional<LoadedMeetingLibrary> MeetingStore::readLibrary() const
{
    // An absent document gives none, while an unreadable or empty one throws. The difference
    // matters to the repair: none means that no audio is referenced, so a damaged document read as
    // absent would get every recording deleted.
    std::optional<files::Bytes> bytes;
    try {
        bytes = files::readFileIfPresent(fileURL());
    } catch (FileError const&) {
        throw MeetingStoreError::corrupted();
    }
    if (!bytes) {
        return std::nullopt;
    }
    if (bytes->empty()) {
        throw MeetingStoreError::corrupted();
    }
    return decodeLibrary(std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size()));
}

std::string MeetingStore::encodeLibrary(std::vector<Meeting> const& meetings, MeetingRetentionPolicy const& policy)
{
    return encodeMeetingLibrary({ 1, meetings, policy });
}

// The order makes each interruption recoverable. Stopped after staging, the old document still
// names the files and the next recovery moves them back; stopped after the write, the new document
// no longer names them and recovery deletes them.
void MeetingStore::writeLibrary(std::vector<Meeting> meetings, MeetingRetentionPolicy const& policy, Date now) const
{
    // Leftovers of an earlier write are settled against the old document first; afterwards the new
    // one would decide about them.
    recoverStagedAudio();
    auto retention = applyRetentionPolicy(policy, std::move(meetings), now);
    auto const bytes = encodeLibrary(retention.meetings, policy);
    auto const staged = stageAudioFiles(retention.audioFileNamesToDelete);
    try {
        files::atomicWrite(fileURL(), bytes, files::FileProtection::complete);
    } catch (...) {
        // The old document stays and still names the staged files: they go back, or wait for the next repair.
        restoreStagedAudio(staged);
        throw;
    }
    // The new document no longer names them: a failure here leaves them to the next repair.
    discardStagedAudio(staged);
}

std::vector<std::string> MeetingStore::referencedAudioNames() const
{
    std::vector<std::string> names;
    if (auto const library = readLibrary()) {
        for (auto const& meeting : library->meetings) {
            if (auto const* file = meeting.audio.retainedFile()) {
                names.push_back(file->fileName);
            }
        }
    }
    // Sorted because the callers look names up by binary search.
    std::sort(names.begin(), names.end());
    return names;
}

// --- Staging and repair ---------------------------------------------------------------------------

std::vector<MeetingStore::StagedAudio> MeetingStore::stageAudioFiles(std::vector<std::string> const& names) const
{
    ensureContained(audioDirectory(), folder_);
    std::vector<fs::path> toMove;
    // Names that are invalid or have no file are passed over, so a meeting whose audio is already
    // gone does not block the write.
    for (auto const& name : names) {
        auto home = audioDirectory() / name;
        // A name given twice (two meetings naming one file) is moved once, or its second move would find it staged.
        if (MeetingAudioRetention::isValidFileName(name) && files::fileExists(home)
            && std::find(toMove.begin(), toMove.end(), home) == toMove.end()) {
            toMove.push_back(std::move(home));
        }
    }
    if (toMove.empty()) {
        return {};
    }
    files::createDirectories(stagedAudioDirectoryURL(), files::FileProtection::complete);
    ensureContained(stagedAudioDirectoryURL(), audioDirectory());
    std::vector<StagedAudio> staged;
    try {
        for (auto const& home : toMove) {
            auto destination = stagedAudioDirectoryURL() / home.filename();
            // A file already staged under this name is not overwritten; the moves made so far are
            // undone below.
            if (files::fileExists(destination)) {
                throwPlaceTaken(destination);
            }
            files::moveItem(home, destination);
            // Recorded only after the move has succeeded, so that a rollback touches just the
            // files that were really moved.
            staged.push_back({ std::move(destination), home });
        }
    } catch (...) {
        restoreStagedAudio(staged); // its own failure, if any, is the one thrown
        throw;
    }
    return staged;
}

void MeetingStore::restoreStagedAudio(std::vector<StagedAudio> const& staged) const
{
    for (auto const& file : staged) {
        // A file that has since appeared at the old place is kept, and the staged one stays where
        // it is for recovery to deal with.
        if (files::fileExists(file.home)) {
            throwPlaceTaken(file.home);
        }
        files::moveItem(file.staged, file.home);
    }
    removeStagingWhenEmpty(stagedAudioDirectoryURL());
}

void MeetingStore::discardStagedAudio(std::vector<StagedAudio> const& staged) const
{
    for (auto const& file : staged) {
        // Files that are already gone are passed over, so a partly finished discard can be
        // completed.
        if (files::fileExists(file.staged)) {
            files::removeFile(file.staged);
        }
    }
    removeStagingWhenEmpty(stagedAudioDirectoryURL());
}

void MeetingStore::recoverStagedAudio() const
{
    ensureContained(audioDirectory(), folder_);
    ensureContained(stagedAudioDirectoryURL(), audioDirectory());
    // Without a staging folder the document is not read at all, so a corrupted one does not fail
    // this step.
    if (!files::fileExists(stagedAudioDirectoryURL())) {
        return;
    }
    auto const referenced = referencedAudioNames();
    for (auto const& entry : listedEntries(stagedAudioDirectoryURL())) {
        auto const name = entry.filename().string();
        // An entry that staging could not have put there stops the recovery instead of being
        // deleted.
        if (!MeetingAudioRetention::isValidFileName(name)) {
            throwInvalidName(entry);
        }
        // Not named by the document means that the write which staged it went through, so only the
        // deletion is still due.
        if (!std::binary_search(referenced.begin(), referenced.end(), name)) {
            removeTree(entry);
            continue;
        }
        auto const home = audioDirectory() / name;
        if (files::fileExists(home)) {
            throwPlaceTaken(home);
        }
        files::moveItem(entry, home);
    }
    removeStagingWhenEmpty(stagedAudioDirectoryURL());
}

void MeetingStore::purgeOrphanAudio() const
{
    ensureContained(audioDirectory(), folder_);
    if (!files::fileExists(audioDirectory())) {
        return;
    }
    auto const referenced = referencedAudioNames();
    for (auto const& entry : listedEntries(audioDirectory())) {
        auto const name = entry.filename().string();
        // Only regular files with a valid name that no meeting refers to are deleted. Folders such
        // as the staging one, links and files with other names stay.
        if (!MeetingAudioRetention::isValidFileName(name) || !isRegularFile(entry)
            || std::binary_search(referenced.begin(), referenced.end(), name)) {
            continue;
        }
        files::removeFile(entry);
    }
}

void MeetingStore::removeTranscriptionArtifacts() const
{
    ensureContained(audioDirectory(), folder_);
    ensureContained(transcriptionArtifactsURL(), audioDirectory());
    if (files::fileExists(transcriptionArtifactsURL())) {
        removeTree(transcriptionArtifactsURL());
    }
}

void MeetingStore::repairAudioFolder() const
{
    // Artifacts go first because removing them does not need the document, so a corrupted one
    // cannot keep them alive. Staged files are then settled before the audio folder is swept.
    removeTranscriptionArtifacts();
    recoverStagedAudio();
    purgeOrphanAudio();
}

// --- Retention -------------------------------------------------------------------------------------

MeetingStore::RetentionResult MeetingStore::applyRetentionPolicy(
    MeetingRetentionPolicy const& policy, std::vector<Meeting> meetings, Date now)
{
    RetentionResult result;
    for (auto& meeting : meetings) {
        auto const* file = meeting.audio.retainedFile();
        // Tested before the audio rule, since an expired meeting is dropped whole and takes its
        // audio file along, even if the audio limit is longer.
        if (isTranscriptExpired(policy.transcriptRetentionDays, meeting, now)) {
            if (file) {
                result.audioFileNamesToDelete.push_back(file->fileName);
            }
            result.droppedMeetingIDs.push_back(meeting.id);
            continue;
        }
        if (isAudioExpired(policy, meeting, now)) {
            // `file` is not null here, as isAudioExpired returns true only with a retained file.
            // The name is copied before the audio state it came from is replaced below.
            result.audioFileNamesToDelete.push_back(file->fileName);
            result.expiredAudioMeetingIDs.push_back(meeting.id);
            meeting.audio = MeetingAudioRetention::deletedByPolicy(now);
            meeting.updatedAt = now;
        }
        result.meetings.push_back(std::move(meeting));
    }
    return result;
}

bool MeetingStore::isTranscriptExpired(std::optional<std::int64_t> dayLimit, Meeting const& meeting, Date now)
{
    // A meeting without an end date is kept whatever the limit. With a limit of 30 the meeting
    // expires 2,592,000 s after its end, and with 0 at the end itself.
    if (!meeting.endedAt || !dayLimit) {
        return false;
    }
    return now >= addingSecondsSaturated(*meeting.endedAt, static_cast<double>(*dayLimit) * 86400);
}

bool MeetingStore::isAudioExpired(MeetingRetentionPolicy const& policy, Meeting const& meeting, Date now)
{
    auto const* file = meeting.audio.retainedFile();
    if (!file) {
        return false;
    }
    // The expiry date stored with the file counts beside the policy, so the earlier of the two
    // wins and a longer policy does not extend it.
    if (!policy.keepAudio || (file->expiresAt && now >= *file->expiresAt)) {
        return true;
    }
    // A meeting that has not ended is counted from its start, unlike the transcript rule, which
    // leaves it alone.
    auto const expiry = policy.audioExpiry(meeting.endedAt.value_or(meeting.startedAt));
    return expiry && now >= *expiry;
}

// --- Edits of the meetings model -------------------------------------------------------------------

void MeetingStore::deleteAudioFiles(std::vector<std::string> const& names) const
{
    ensureContained(audioDirectory(), folder_);
    for (auto const& name : names) {
        // Names are checked before they are joined to the folder, and a file already gone is no
        // error.
        if (MeetingAudioRetention::isValidFileName(name) && files::fileExists(audioDirectory() / name)) {
            files::removeFile(audioDirectory() / name);
        }
    }
}

void MeetingStore::deleteAudio(Meeting& meeting, Date date) const
{
    auto const* file = meeting.audio.retainedFile();
    if (!file) {
        return;
    }
    // The file is deleted before the meeting changes, so if that throws the meeting still names
    // its audio. Only the object in memory is updated; saving it is up to the caller.
    deleteAudioFiles({ file->fileName });
    meeting.audio = MeetingAudioRetention::deletedByUser(date);
    meeting.updatedAt = date;
}

std::vector<Meeting> MeetingStore::markMissingAudio(std::vector<Meeting> meetings, Date date) const
{
    for (auto& meeting : meetings) {
        auto const* file = meeting.audio.retainedFile();
        if (!file || !MeetingAudioRetention::isValidFileName(file->fileName)) {
            continue;
        }
        struct stat info { };
        // Only ENOENT proves that the file is gone. Any other failure, such as denied access,
        // leaves the meeting as it is, because the recording may still exist.
        if (::lstat((audioDirectory() / file->fileName).c_str(), &info) != 0 && errno == ENOENT) {
            meeting.audio = MeetingAudioRetention::missing(date);
            meeting.updatedAt = date;
        }
    }
    return meetings;
}

void MeetingStore::removeAllData() const
{
    // The file alone: anything else under that name is not ours to delete wholesale.
    std::filesystem::remove(fileURL());
    // Takes staged files along with the recordings, as the staging folder lies inside this one.
    std::filesystem::remove_all(audioDirectory());
    removeTranscriptionArtifacts();
}

} // namespace lumora
