#pragma once

// A meeting recorder over real parts: a store in a folder, the shared capture on a generated microphone, the
// simulated system audio, scripted permissions, the status bar's indicator and a transcriber that can hold its
// answer. The main actor is driven by hand.
#include "audio/DictationAudioSession.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MenuBarRecordingIndicator.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SimulatedSystemAudioService.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/files/Files.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "runtime/MainExecutor.hpp"

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <mutex>

namespace lumora::test {

// The main actor, counting what other threads post to it so that a test can wait for a hop.
class CountedMainActor final : public Executor {
public:
    explicit CountedMainActor(MainExecutor& main)
        : main_(main)
    {
    }
    void post(std::function<void()> work) override
    {
        main_.post(std::move(work));
        std::lock_guard lock(mutex_);
        ++posts_;
        changed_.notify_all();
    }
    bool isCurrent() const override { return main_.isCurrent(); }
    std::size_t posts() const
    {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    // Waits until more than `count` posts have come (a guard of 20 s).
    bool waitForPostsBeyond(std::size_t count) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return posts_ > count; });
    }

private:
    MainExecutor& main_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t posts_ = 0; // guarded by mutex_
};

// The real indicator, whose visibility a test may script answer by answer; counts the times it was shown.
class ScriptedIndicator final : public RecordingIndicatorPresenting {
public:
    explicit ScriptedIndicator(appkit::StatusBar& bar)
        : real_(bar)
    {
    }
    bool isVisible() const override
    {
        if (!answers.empty()) {
            auto const answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return real_.isVisible();
    }
    void show(MeetingSource source, std::string const& title) override
    {
        ++shows;
        real_.show(source, title);
    }
    void hide() override { real_.hide(); }
    bool shown() const { return real_.isVisible(); }

    mutable std::deque<bool> answers; // the next isVisible() answers, before the real ones
    int shows = 0;

private:
    MenuBarRecordingIndicator real_;
};

// Answers every transcription with `reply`; while `hold` is set, waits for release() first.
class HeldTranscriber final : public MeetingTranscribing {
public:
    struct Call {
        std::filesystem::path audio;
        MeetingSource source;
        std::string locale;
        bool fileExisted;
    };

    Task<Result> transcribe(std::filesystem::path audio, MeetingSource source, std::string locale) override
    {
        calls.push_back({ audio, source, locale, std::filesystem::exists(audio) });
        if (hold) {
            co_await Gate { *this };
        }
        if (whileHeld) {
            whileHeld(audio);
        }
        co_return reply;
    }
    // Resumes the held transcription on the calling thread.
    void release()
    {
        hold = false;
        if (auto waiting = std::exchange(waiting_, {})) {
            waiting.resume();
        }
    }
    bool isHolding() const { return static_cast<bool>(waiting_); }

    Result reply;
    bool hold = false;
    std::function<void(std::filesystem::path const&)> whileHeld; // runs when the answer is given
    std::vector<Call> calls;

private:
    struct Gate {
        HeldTranscriber& owner;
        bool await_ready() const noexcept { return !owner.hold; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { owner.waiting_ = waiting; }
        void await_resume() const noexcept { }
    };
    std::coroutine_handle<> waiting_;
};

inline std::vector<Meeting> storedMeetings(MeetingStore const& store)
{
    auto const library = store.readLibrary();
    return library ? library->meetings : std::vector<Meeting> {};
}

inline MeetingCapturePlan meetingPlan(MeetingSource source, std::string title = "Revue")
{
    return { std::move(title), source, "fr" };
}

inline MeetingConsentDraft informed(std::int64_t count = 2)
{
    return { RecordingConsent::Basis::announcedInMeeting, count };
}

class RecorderRig {
public:
    // `microphoneSeconds` of 440 Hz reach the microphone at each start, as fast as the capture takes them.
    explicit RecorderRig(std::filesystem::path storeFolder, double microphoneSeconds = 1.0)
        : store(std::move(storeFolder))
        , microphoneSeconds_(microphoneSeconds)
    {
        permissions->setMicrophoneStatus(permissions::AuthorizationStatus::authorized);
        permissions->setScreenCaptureAccess(true);
        clock.setNow(Date { std::chrono::seconds(1'750'000'000) });
    }

    // The recorder, built at the first call with the parts as they are then.
    MeetingRecorder& recorder()
    {
        if (!recorder_) {
            auto indicatorMade = std::make_unique<ScriptedIndicator>(bar);
            indicator = indicatorMade.get();
            recorder_ = std::make_shared<MeetingRecorder>(MeetingRecorder::Parts {
                store,
                std::make_unique<LiveMeetingAudioCapture>(
                    session, [] { return std::vector<std::string> {}; }, system, permissions),
                SystemMeetingPermissions { permissions },
                std::move(indicatorMade),
                !withTranscriber         ? nullptr
                    : transcriberInstead ? transcriberInstead
                                         : std::shared_ptr<MeetingTranscribing>(transcriber),
                [] { return std::string("fr-FR"); },
                [this] { return dictationActive; },
                [this] { return nowHook ? nowHook() : clock.now(); },
                [this](std::filesystem::path const& path) {
                    if (removeHook) {
                        removeHook(path);
                    }
                    files::removeFile(path);
                },
                &mainActor,
                audioDataByteLimit,
            });
        }
        return *recorder_;
    }
    std::shared_ptr<MeetingRecorder> const& shared()
    {
        recorder();
        return recorder_;
    }
    void dropRecorder() { recorder_.reset(); }

    MeetingStore store;
    ManualClock clock;
    MainExecutor executor { clock };
    CountedMainActor mainActor { executor };
    audio::InMemoryAudioHardware hardware;
    DictationAudioSession session { { [this] {
                                         return std::make_unique<audio::SourceAudioEngine>(
                                             audio::GeneratedAudioSource::sine({ 48000, 1, audio::SampleType::float32 },
                                                 microphoneSeconds_, 440.0, 0.5),
                                             audio::SourceAudioEngine::Pacing::asFastAsConsumed, clock);
                                     },
        hardware, hardware, clock } };
    std::shared_ptr<audio::SimulatedSystemAudioService> system = std::make_shared<audio::SimulatedSystemAudioService>();
    std::shared_ptr<permissions::ScriptedSystemPermissions> permissions
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    appkit::StatusBar bar;
    ScriptedIndicator* indicator = nullptr;
    std::shared_ptr<HeldTranscriber> transcriber = std::make_shared<HeldTranscriber>();
    bool withTranscriber = true;
    std::shared_ptr<MeetingTranscribing> transcriberInstead; // in place of the held one, when set
    bool dictationActive = false;
    std::function<Date()> nowHook;
    std::function<void(std::filesystem::path const&)> removeHook; // may throw, before the deletion
    std::uint64_t audioDataByteLimit = MeetingAudioFileWriter::maximumDataBytes;

private:
    double microphoneSeconds_;
    std::shared_ptr<MeetingRecorder> recorder_;
};

} // namespace lumora::test
