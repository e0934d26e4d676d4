/*
 * Transcribes a recorded meeting channel by channel into participants, timed segments and failure
 * texts. transcribe() owns the state that run() fills, so what was made before an exception is
 * still returned. run() moves between the main actor, when one is set, to ask its callbacks, and a
 * background executor, to open, cut and read the audio. A channel becomes a list of jobs, cut
 * around silences or by speaker turns, and the jobs are recognised one after another. A failed
 * diarization or piece is noted and the work goes on.
 */
#include "meetings/LocalMeetingTranscriber.hpp"

#include "files/AudioChunkPlan.hpp"
#include "meetings/MeetingChannelAudio.hpp"
#include "meetings/MeetingSpeakerTurns.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "meetings/detail/MeetingCatalog.hpp"
#include "platform/files/FileError.hpp"
#include "platform/log/Logger.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/text/UUID.hpp"
#include "recognizers/local/LocalWhisperRecognizer.hpp"
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"
#include "runtime/ComponentError.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/ThreadPool.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

namespace lumora {
namespace {

// Shared by the transcribers that were given no background executor; with a single thread, their
// steps here never run in parallel.
Executor& transcriptionPool()
{
    static ThreadPool pool(1);
    return pool;
}

Logger const& transcriberLog()
{
    static Logger const instance("com.orvalin.desktop", "MeetingTranscriber");
    return instance;
}

std::filesystem::path temporaryFolder()
{
    // The error_code overload keeps an unusable temporary folder from throwing; /tmp is the
    // fallback.
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

// A piece of one channel to recognise, with the participant it belongs to.
struct Job {
    std::optional<UUID> speaker;
    // Bounds are sample positions within the channel, turned into seconds only when a segment is
    // made.
    std::int64_t lower = 0;
    std::int64_t upper = 0;
};

// Covers one channel with pieces that all carry the same speaker, or none when nobody could be
// told apart.
std::vector<Job> silencePieces(MeetingChannel const& channel, std::optional<UUID> speaker)
{
    auto const silences
        = channelSilences(channel, LocalMeetingTranscriber::sampleRate, LocalMeetingTranscriber::silenceFrameLength);
    std::vector<Job> jobs;
    for (auto const& piece : planAudioChunks(channel.sampleCount(), LocalMeetingTranscriber::sampleRate, silences,
             LocalMeetingTranscriber::longestPieceSeconds)) {
        jobs.push_back({ speaker, piece.start, piece.end });
    }
    return jobs;
}

} // namespace

// Rethrows the failure to sort it by type, so `failure` must not be null. Handlers are tried in
// order, which is why the file error stands before the general one.
std::string meetingTranscriptionFailureText(std::exception_ptr const& failure, char const* fallbackKey)
{
    try {
        std::rethrow_exception(failure);
    } catch (files::FileError const& error) {
        transcriberLog().error(error.what());
        return describeMeetingStoreFailure(error);
    } catch (std::exception const& error) {
        // A ComponentError's own message is shown as it is and not logged. Other exceptions have
        // their message logged, and the reader gets the catalogue text of `fallbackKey` instead.
        if (dynamic_cast<ComponentError const*>(&error) != nullptr) {
            return error.what();
        }
        transcriberLog().error(error.what());
    } catch (...) {
        transcriberLog().error("échec sans description");
    }
    return detail::meetingCatalogText(fallbackKey);
}

std::filesystem::path LocalMeetingTranscriber::scratchAudioURL(std::filesystem::path const& folder)
{
    // A folder that cannot be created is not reported here: the path is returned all the same.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / (UUID::random().uuidString() + ".wav");
}

std::string LocalMeetingTranscriber::unavailableText()
{
    return detail::meetingCatalogText("meetings.capture.transcriptionUnavailable");
}

// The returned function holds the chosen recognizer by reference, so that recognizer must outlive
// it and the calls made through it.
LocalMeetingTranscriber::Recognize LocalMeetingTranscriber::recognizer(
    bool useParakeet, ParakeetSpeechRecognizer& parakeet, LocalWhisperRecognizer& whisper)
{
    if (useParakeet) {
        return [&parakeet](PCMBytes audio, std::string locale) {
            return parakeet.transcribe(std::move(audio), std::move(locale));
        };
    }
    return [&whisper](
               PCMBytes audio, std::string locale) { return whisper.transcribe(std::move(audio), std::move(locale)); };
}

// Lives in the coroutine frame of transcribe(), outside run(), so that an exception leaving run()
// does not destroy the result gathered so far.
struct LocalMeetingTranscriber::Run {
    std::filesystem::path audio;
    MeetingSource source;
    std::string language;
    Result result;
};

Task<MeetingTranscribing::Result> LocalMeetingTranscriber::transcribe(
    std::filesystem::path audio, MeetingSource source, std::string localeIdentifier)
{
    Run state { std::move(audio), source, std::move(localeIdentifier), {} };
    std::exception_ptr failure;
    try {
        co_await run(*this, state);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Whatever escaped a step ends the run with what it made so far: a transcription never fails the meeting.
        state.result.failures.push_back(meetingTranscriptionFailureText(failure, "meetings.capture.pieceFailed"));
    }
    co_return std::move(state.result);
}

// Both parameters are references held across suspensions, so they must outlive the task;
// transcribe() ensures this for `run` by awaiting it.
Task<void> LocalMeetingTranscriber::run(LocalMeetingTranscriber const& self, Run& run)
{
    auto& result = run.result;
    Executor& background = self.background != nullptr ? *self.background : transcriptionPool();
    if (self.mainActor) {
        co_await resumeOn(*self.mainActor);
    }
    // Asked on the main actor. A language given by the caller wins; the model's locale only fills
    // an empty one.
    auto const modelLocale = self.localeIdentifier ? self.localeIdentifier() : std::string();
    if (run.language.empty()) {
        run.language = modelLocale;
    }
    // A missing callback counts as unavailable. Checking first avoids opening the audio for
    // nothing.
    if (!self.isAvailable || !self.isAvailable()) {
        result.failures.push_back(unavailableText());
        co_return;
    }

    co_await resumeOn(background);
    // Only the combined source is opened as two channels; the others, an imported recording
    // included, are opened as one.
    bool const stereo = run.source == MeetingSource::microphoneAndSystemAudio;
    std::optional<MeetingRecordingChannels> opened;
    std::exception_ptr failure;
    try {
        auto reader = self.mediaReader ? self.mediaReader : std::make_shared<audio::FFmpegMediaFileReader>();
        opened = openMeetingChannels(
            run.audio, stereo ? 2 : 1, *reader, self.scratchFolder.empty() ? temporaryFolder() : self.scratchFolder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        result.failures.push_back(meetingTranscriptionFailureText(failure, "meetings.capture.pieceFailed"));
        co_return;
    }

    // The engine is chosen once, after the audio has opened, so every piece of this run goes
    // through the same recognizer even if the setting changes meanwhile.
    if (self.mainActor) {
        co_await resumeOn(*self.mainActor);
    }
    bool const parakeet = self.useParakeet && self.useParakeet();
    auto const recognize = self.engine ? self.engine(parakeet) : Recognize {};
    co_await resumeOn(background);
    if (!recognize) {
        result.failures.push_back(unavailableText());
        co_return;
    }

    for (std::size_t index = 0; index < opened->channels.size(); ++index) {
        auto const& channel = opened->channels[index];
        // An empty channel adds no participant and no failure.
        if (channel.sampleCount() < 1) {
            continue;
        }
        // With the combined source, channel 0 is the local user and channel 1 goes through
        // diarization. With system audio or an imported recording, channel 0 is diarized too.
        bool const localUser
            = index == 0 && run.source != MeetingSource::systemAudio && run.source != MeetingSource::importedRecording;
        std::vector<Job> jobs;
        if (localUser) {
            Speaker const user { UUID::random(), detail::meetingCatalogText("meetings.speakers.localUser"),
                std::nullopt, true };
            result.participants.push_back(user);
            jobs = silencePieces(channel, user.id);
        } else {
            std::vector<MeetingSpeakerTurn> turns;
            if (self.diarizer) {
                try {
                    turns = co_await self.diarizer->diarize(std::make_shared<PCM16SampleSource>(channel), sampleRate);
                } catch (...) {
                    // A catch handler cannot contain co_await, so the error is kept and dealt with
                    // after the return to the background executor, which is needed after success
                    // as well.
                    failure = std::current_exception();
                }
                co_await resumeOn(background);
                if (failure) {
                    result.failures.push_back(
                        meetingTranscriptionFailureText(failure, "meetings.capture.diarizationFailed"));
                    // The variable is shared with the piece loop below; left set, it would make
                    // the first piece count as failed.
                    failure = nullptr;
                }
            }
            auto const windows = speakerTurnWindows(
                cleanedSpeakerTurns(std::move(turns)), channel.sampleCount(), sampleRate, longestPieceSeconds);
            if (windows.empty()) {
                // Without a diarizer, or without usable turns, the channel is still transcribed,
                // only with no speaker on its segments.
                jobs = silencePieces(channel, std::nullopt);
            } else {
                std::vector<std::string> keys;
                for (auto const& window : windows) {
                    keys.push_back(window.clusterKey);
                }
                // Numbering goes on after the participants already found, leaving out the local
                // user: with that user alone it starts at 1, with two others present it would
                // start at 3.
                auto const others = std::count_if(result.participants.begin(), result.participants.end(),
                    [](Speaker const& speaker) { return !speaker.isLocalUser; });
                auto numbered = numberedMeetingSpeakers(keys, 1 + others);
                for (auto const& window : windows) {
                    // Windows with the same cluster key get the same participant id. at() throws
                    // on an unknown key, so the numbering must cover each key passed to it.
                    jobs.push_back({ numbered.idsByKey.at(window.clusterKey), window.lower, window.upper });
                }
                result.participants.insert(
                    result.participants.end(), numbered.speakers.begin(), numbered.speakers.end());
            }
        }

        for (auto const& job : jobs) {
            std::string text;
            try {
                // Only this piece is in memory while it is recognised.
                text = co_await recognize(channel.read(job.lower, job.upper), run.language);
            } catch (...) {
                failure = std::current_exception();
            }
            // The recognizer may resume this coroutine elsewhere; the next read of the channel
            // must happen on the background executor.
            co_await resumeOn(background);
            if (failure) {
                result.failures.push_back(meetingTranscriptionFailureText(failure, "meetings.capture.pieceFailed"));
                failure = nullptr;
                continue;
            }
            text = text::trimmingWhitespaceAndNewlines(text);
            // A piece without recognised words leaves no segment, though its participant stays
            // listed.
            if (text.empty()) {
                continue;
            }
            // Times are the bounds of the whole piece, not of the words in it. The cast keeps
            // fractions: a lower bound of one and a half times sampleRate gives 1.5 seconds.
            result.segments.push_back({ UUID::random(), job.speaker, static_cast<double>(job.lower) / sampleRate,
                static_cast<double>(job.upper) / sampleRate, std::move(text), std::nullopt });
        }
    }
    // Segments arrive channel after channel, so sorting interleaves them: starts 0 and 20 followed
    // by 0 and 10 become 0, 0, 10, 20. Stability keeps the earlier channel first when starts are
    // equal.
    std::stable_sort(result.segments.begin(), result.segments.end(),
        [](TranscriptSegment const& a, TranscriptSegment const& b) { return a.startSeconds < b.startSeconds; });
}

} // namespace lumora
