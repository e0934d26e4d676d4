/*
 * Runs imported files through decoding and recognition one at a time, and carries out the panel,
 * pasteboard and queue actions around that run. Starting it spawns a loop that takes the next
 * waiting file, decodes it to disk on the decoding thread, plans chunks at its silences and awaits
 * the recogniser for each, writing progress and the outcome back to the queue. The queue, the task
 * handles and the messages belong to the main executor. As the queue can change during an await,
 * the code takes a fresh copy afterwards instead of reusing an earlier one.
 */
#include "files/FileTranscriptionState.hpp"

#include <algorithm>
#include <system_error>

#include "app/LanguageMode.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/SilenceFinder.hpp"
#include "dictation/EngineState.hpp"
#include "files/AudioChunkPlan.hpp"
#include "files/AudioFileDecoding.hpp"
#include "files/AudioFileDecodingError.hpp"
#include "files/ScratchPCMFile.hpp"
#include "library/LibraryState.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "runtime/ComponentError.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"
#include "ui/components/ComponentText.hpp"

namespace lumora {
namespace {

// Must match the rate the reader delivers: chunk lengths and silence positions are computed from
// it.
constexpr int transcriptionSampleRate = 16000;
// In samples: 2048 / 16000 is 128 ms per frame.
constexpr int silenceFrameLength = 2048;
// At 16000 samples of 2 bytes a second, a full chunk is 13,440,000 samples or 26,880,000 bytes,
// which bounds the memory for one read.
constexpr std::int64_t maximumChunkSeconds = 840;

std::filesystem::path systemTemporaryFolder()
{
    // The overload with an error code doesn't throw when the system names no usable folder, so the
    // constructor can still finish with a fallback.
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

std::string duplicatesMessage(std::vector<std::filesystem::path> const& duplicates)
{
    if (duplicates.size() == 1) {
        return localizedText("files.queue.duplicateOne", uiLanguageCode(), { duplicates.front().filename().string() });
    }
    // File names only, without folders, as in "a.mp3, b.wav".
    std::string names;
    for (auto const& url : duplicates) {
        names += (names.empty() ? "" : ", ") + url.filename().string();
    }
    return localizedText("files.queue.duplicateMany", uiLanguageCode(), { names });
}

} // namespace

FileTranscriptionState::FileTranscriptionState(LumoraModel& model)
    : ModelTopic(model)
    , mediaReader(std::make_shared<audio::FFmpegMediaFileReader>())
    , scratchFolder(systemTemporaryFolder())
{
}

FileTranscriptionState::~FileTranscriptionState()
{
    // A run still decoding stops at its next block; the pool then waits for it.
    transcribeFileTask.reset();
    panelTask = {};
}

void FileTranscriptionState::enqueueTranscriptionFiles()
{
    model_.mainExecutor().assertCurrent();
    // The open and save panels share panelTask, so one can't be opened while the other is still
    // up.
    if (!model_.filePanels() || !panelTask.isDone()) {
        return;
    }
    panelTask = spawn(model_.mainExecutor(), chooseAndAdd());
}

Task<void> FileTranscriptionState::chooseAndAdd()
{
    appkit::OpenPanelRequest request;
    request.prompt = localizedText("files.queue.addPrompt", uiLanguageCode());
    request.allowedContentTypes = importableAudiovisualTypes(*mediaReader);
    request.allowsMultipleSelection = true;
    auto const chosen = co_await model_.filePanels()->runOpenPanel(std::move(request));
    if (!chosen.empty()) {
        enqueueTranscriptionFiles(chosen);
    }
}

void FileTranscriptionState::enqueueTranscriptionFiles(std::vector<std::filesystem::path> const& urls)
{
    model_.mainExecutor().assertCurrent();
    // The queue is edited as a copy and assigned back whole, so observers never see a half-made
    // change. Every queue change in this class works this way.
    auto queue = *transcribeQueue;
    auto const added = queue.add(urls);
    transcribeQueue = std::move(queue);
    // Whatever add() did not report as added counts as a duplicate. A path given twice in one call
    // but added once is found in the list, so it is not reported.
    std::vector<std::filesystem::path> duplicates;
    for (auto const& url : urls) {
        if (std::find(added.begin(), added.end(), url) == added.end()) {
            duplicates.push_back(url);
        }
    }
    if (!duplicates.empty()) {
        model_.operationMessage = duplicatesMessage(duplicates);
    }
}

void FileTranscriptionState::startFileTranscription()
{
    model_.mainExecutor().assertCurrent();
    // Checked first, so a second start during a run changes neither the message nor the
    // generation.
    if (transcribeFileTask) {
        return;
    }
    if (auto const& recorder = model_.meetingRecorder(); recorder && recorder->hasActiveSession()) {
        model_.operationMessage = localizedText("files.message.meetingUnderWay", uiLanguageCode());
        return;
    }
    auto& engines = model_.engines();
    // One installed engine is enough here; which one is used is decided for each chunk in
    // recognize().
    if (!*engines.localParakeetAvailable && !*engines.localWhisperAvailable) {
        model_.operationMessage = localizedText("files.message.noLocalEngine", uiLanguageCode());
        return;
    }
    // Taken before the spawn so the completion handler can tell its own run from a later one. If
    // run 1 is cancelled the counter goes to 2, and a new start makes it 3; the late end of run 1
    // then finds 3 instead of 1 and leaves the new handle alone.
    auto const generation = ++runGeneration_;
    transcribeFileTask = spawn(model_.mainExecutor(), runFileTranscriptionQueue());
    // Only the run's own end clears the handle: a run cancelled and replaced leaves the newer one's alone.
    transcribeFileTask->onCompletion(
        [weak = std::weak_ptr(self_), &main = model_.mainExecutor(), generation](std::exception_ptr) {
            // The handle may be touched only on the main executor, so the completion is posted
            // there. The weak pointer is locked inside the posted call, because the topic may be
            // destroyed between posting and running.
            main.post([weak, generation] {
                if (auto const self = weak.lock(); self && (*self)->runGeneration_ == generation) {
                    (*self)->transcribeFileTask.reset();
                }
            });
        });
}

void FileTranscriptionState::cancelFileTranscription()
{
    model_.mainExecutor().assertCurrent();
    if (transcribeFileTask) {
        // Makes the cancelled run's completion stale, so the handle can be dropped at once and a
        // new run started before the old one has wound down.
        ++runGeneration_;
        transcribeFileTask->cancel();
        transcribeFileTask.reset();
    }
    // Done even when no run is active, so files that are only waiting are cancelled too.
    auto queue = *transcribeQueue;
    queue.cancelPending();
    transcribeQueue = std::move(queue);
}

bool FileTranscriptionState::stillRunning(std::filesystem::path const& url) const
{
    // Null once the file has been removed, which counts as not running.
    auto const* item = transcribeQueue->item(url);
    return item && std::holds_alternative<TranscribeFileItem::enCours>(item->état);
}

Task<void> FileTranscriptionState::runFileTranscriptionQueue()
{
    // Kept for the whole run, to tell a cancellation of the run from a CancelledError raised by a
    // recogniser.
    auto const token = co_await currentStopToken();
    while (true) {
        // Before taking a file: a cancelled run must not leave one in progress that nothing transcribes.
        co_await checkCancellation();
        auto queue = *transcribeQueue;
        auto const next = queue.startNext();
        // The copy is thrown away here, so an idle queue isn't published again.
        if (!next) {
            co_return;
        }
        transcribeQueue = std::move(queue);
        std::optional<std::string> text;
        // Failures are stored rather than handled in the catch blocks, so success and failure
        // share the check and the queue update below.
        std::exception_ptr failure;
        try {
            text = co_await transcribeFile(next->url);
        } catch (CancelledError const&) {
            // A recogniser may give up on its own; only the run's cancellation ends the run.
            if (token.stop_requested()) {
                throw;
            }
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        // A cancelled or removed file keeps what the person made of it; only the file still running takes the end.
        if (!stillRunning(next->url)) {
            continue;
        }
        // A new copy, because files may have been added or removed while this one was transcribed;
        // the earlier copy would undo that.
        auto updated = *transcribeQueue;
        if (failure) {
            updated.markFailed(next->url, failureReason(failure));
        } else if (text) {
            updated.markDone(next->url, std::move(*text));
        }
        transcribeQueue = std::move(updated);
    }
}

Task<std::string> FileTranscriptionState::transcribeFile(std::filesystem::path url)
{
    auto audio = co_await decodeToScratch(url);
    // Decoding can end just as the run is cancelled; this stops before any chunk is planned.
    co_await checkCancellation();
    co_return co_await transcribeChunks(std::move(audio), std::move(url));
}

Task<FileTranscriptionState::DecodedAudio> FileTranscriptionState::decodeToScratch(std::filesystem::path url)
{
    // Copied while still on the main executor, since the members may be replaced there while the
    // decoding thread works.
    auto const reader = mediaReader;
    auto const folder = scratchFolder;
    auto const token = co_await currentStopToken();
    auto& main = model_.mainExecutor();
    // From here to the return to the main executor, only locals and the captured copies may be
    // used, not the queue or the model.
    co_await resumeOn(decodingPool_);
    DecodedAudio audio;
    // A co_await is not allowed inside a catch block, so the exception is carried back to the main
    // executor and rethrown there.
    std::exception_ptr failure;
    try {
        // Shared because std::function needs a copyable closure. The read function below holds it,
        // so the scratch file lasts as long as the DecodedAudio and is deleted with its last copy.
        auto scratch = std::make_shared<ScratchPCMFile>(folder);
        SilenceFinder silences(transcriptionSampleRate, silenceFrameLength);
        decodeAudioFile(*reader, url, 1, [&](std::span<std::uint8_t const> pcm16) {
            // Checked for every block, so cancelling a long file doesn't wait for the whole
            // decoding. The throw leaves through the reader.
            throwIfCancelled(token);
            scratch->append(pcm16);
            silences.append(pcm16);
        });
        audio.sampleCount = static_cast<std::int64_t>(scratch->size() / 2);
        audio.silences = silences.finish();
        // Takes sample positions and doubles them into byte offsets: samples 16000 to 32000 are
        // bytes 32000 to 64000.
        audio.read = [scratch](std::int64_t lower, std::int64_t upper) {
            return scratch->read(static_cast<std::uint64_t>(lower) * 2, static_cast<std::uint64_t>(upper) * 2);
        };
    } catch (...) {
        failure = std::current_exception();
    }
    co_await resumeOn(main);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return audio;
}

Task<std::string> FileTranscriptionState::transcribeDecodedAudio(PCMBytes pcm, std::filesystem::path url)
{
    // Shared so that copying the read function doesn't copy the audio.
    auto const shared = std::make_shared<PCMBytes const>(std::move(pcm));
    DecodedAudio audio;
    // Two bytes per sample; an odd last byte is left out by the division.
    audio.sampleCount = static_cast<std::int64_t>(shared->size() / 2);
    audio.silences = silenceRanges(*shared, transcriptionSampleRate, silenceFrameLength);
    // Unlike the scratch file's read, this one doesn't clamp, so the bounds must lie within
    // sampleCount, as those of the chunk plan do.
    audio.read = [shared](std::int64_t lower, std::int64_t upper) {
        return PCMBytes(shared->begin() + lower * 2, shared->begin() + upper * 2);
    };
    co_return co_await transcribeChunks(std::move(audio), std::move(url));
}

Task<std::string> FileTranscriptionState::transcribeChunks(DecodedAudio audio, std::filesystem::path url)
{
    auto const plan = planAudioChunks(audio.sampleCount, transcriptionSampleRate, audio.silences, maximumChunkSeconds);
    auto& main = model_.mainExecutor();
    // Read once, before the first chunk. Audio whose file isn't running in the queue at this
    // point, as when transcribeDecodedAudio is called directly, is transcribed to the end without
    // the removal check.
    bool const followsQueue = stillRunning(url);
    std::vector<std::string> texts;
    for (auto const& chunk : plan) {
        co_await checkCancellation();
        // A file removed from the queue while it runs stops here; the run goes on with the next one.
        if (followsQueue && !stillRunning(url)) {
            co_return std::string();
        }
        // Disk reads stay off the main executor; as in decodeToScratch, an error waits until
        // control is back there.
        co_await resumeOn(decodingPool_);
        PCMBytes bytes;
        std::exception_ptr failure;
        try {
            bytes = audio.read(chunk.start, chunk.end);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await resumeOn(main);
        if (failure) {
            std::rethrow_exception(failure);
        }
        // Chunks are recognised strictly one after another, which keeps the texts in playing order
        // and only one chunk's bytes in memory.
        texts.push_back(co_await recognize(std::move(bytes)));
        auto queue = *transcribeQueue;
        // Measured by audio position, not by chunk count: a chunk ending at sample 12,000,000 of
        // 20,000,000 gives 0.6. The last chunk ends at sampleCount and so gives 1.
        queue.updateProgress(
            static_cast<double>(chunk.end) / static_cast<double>(std::max<std::int64_t>(1, audio.sampleCount)), url);
        transcribeQueue = std::move(queue);
    }
    co_return joinChunkTranscripts(texts);
}

Task<std::string> FileTranscriptionState::recognize(PCMBytes chunk)
{
    auto& engines = model_.engines();
    // Engine and language are looked up for every chunk, so a setting changed during a file
    // applies from its next chunk on.
    bool const parakeet = engines.recordingPrefersParakeet();
    auto locale = localeIdentifier(*model_.library().languageMode);
    if (chunkRecognizerForTesting) {
        co_return co_await chunkRecognizerForTesting(parakeet, std::move(chunk), std::move(locale));
    }
    if (parakeet) {
        co_return co_await engines.parakeetRecognizer.transcribe(std::move(chunk), std::move(locale));
    }
    co_return co_await engines.localWhisperRecognizer.transcribe(std::move(chunk), std::move(locale));
}

std::string FileTranscriptionState::failureReason(std::exception_ptr const& failure)
{
    try {
        // Rethrown only to sort it by type. AudioFileDecodingError is also a ComponentError, so
        // its handler must come before the general one, or its own text would be lost.
        std::rethrow_exception(failure);
    } catch (AudioFileDecodingError const& error) {
        return error.what();
    } catch (files::FileError const& error) {
        return describeMeetingStoreFailure(error);
    } catch (ComponentError const&) {
        // The recognisers' and the engine's own errors, which say what went wrong in the person's terms.
        return model_.engines().recognitionFailureMessage(
            failure, localizedText("files.message.transcriptionFailed", uiLanguageCode()));
    } catch (...) {
    }
    return localizedText("files.message.transcriptionFailed", uiLanguageCode());
}

void FileTranscriptionState::saveFileTranscript(TranscribeFileItem const& item)
{
    model_.mainExecutor().assertCurrent();
    if (!std::holds_alternative<TranscribeFileItem::terminé>(item.état) || !model_.filePanels()
        || !panelTask.isDone()) {
        return;
    }
    // The coroutine takes the item by value, so the transcript can still be saved if the file
    // leaves the queue while the panel is open.
    panelTask = spawn(model_.mainExecutor(), chooseAndSave(item));
}

Task<void> FileTranscriptionState::chooseAndSave(TranscribeFileItem item)
{
    appkit::SavePanelRequest request;
    request.allowedContentTypes = { appkit::ContentType::plainText };
    // For "talk.mp4" the suggested name is "talk.txt".
    request.nameFieldValue = item.url.stem().string() + ".txt";
    auto const chosen = co_await model_.filePanels()->runSavePanel(std::move(request));
    // The panel was dismissed: nothing is written and the last message stays.
    if (!chosen) {
        co_return;
    }
    try {
        // The std::get relies on saveFileTranscript having let only finished items through; with
        // another state it would throw and be reported as a failed save.
        files::atomicWrite(
            *chosen, std::get<TranscribeFileItem::terminé>(item.état).texte, files::FileProtection::none);
    } catch (std::exception const& error) {
        model_.operationMessage
            = localizedText("files.message.saveFailed", uiLanguageCode(), { describeMeetingStoreFailure(error) });
        co_return;
    }
    model_.operationMessage = localizedText("files.message.saved", uiLanguageCode());
}

void FileTranscriptionState::removeTranscribeFileItem(TranscribeFileItem const& item)
{
    model_.mainExecutor().assertCurrent();
    // Only the queue changes here; the run isn't cancelled. It finds the item gone through
    // stillRunning() and moves on to the next file.
    auto queue = *transcribeQueue;
    queue.remove(item.url);
    transcribeQueue = std::move(queue);
}

void FileTranscriptionState::copyTranscribeFileText(TranscribeFileItem const& item)
{
    model_.mainExecutor().assertCurrent();
    auto const* done = std::get_if<TranscribeFileItem::terminé>(&item.état);
    // Returns before the pasteboard is cleared, so an unfinished item doesn't wipe what the user
    // had copied.
    if (!done) {
        return;
    }
    model_.pasteboard().clearContents();
    model_.pasteboard().setString(done->texte);
    model_.operationMessage = componentText("file.message.copied");
}

} // namespace lumora
