/*
 * Builds the model's meeting recorder and meetings library on first use and runs the meeting
 * maintenance that start-up asks for. The recorder's callbacks reach the model through a weak
 * token that the model itself owns, so a callback that arrives late finds nothing and falls back
 * to a harmless answer. Maintenance goes either straight to the repair or through the recorder's
 * recovery first, with the repair running from its completion. Failures are logged and shown in
 * the model's operation message instead of being thrown.
 */
#include "app/LumoraModel.hpp"

#include "account/AccountState.hpp"
#include "app/StartupLog.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "files/FileTranscriptionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "meetings/LiveMeetingAudioCapture.hpp"
#include "meetings/LocalMeetingTranscriber.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "meetings/MeetingsLibrary.hpp"
#include "meetings/MenuBarRecordingIndicator.hpp"
#include "meetings/VelquorMeetingDiarizer.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/Locale.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

using WeakModel = std::weak_ptr<LumoraModel*>;

// The model behind a weak token, checked to be on the main actor; null once the model is gone.
LumoraModel* reach(WeakModel const& weak)
{
    // Locking keeps only the token alive, not the model. The returned pointer is therefore for
    // immediate use on the main actor and must not be stored or carried across a suspension.
    auto const strong = weak.lock();
    if (!strong) {
        return nullptr;
    }
    auto* model = *strong;
    model->mainExecutor().assertCurrent();
    return model;
}

// Evaluated at each call, so a language changed after the recorder was built is picked up. With
// the model gone, the system locale answers, and en-US if there is none.
std::string modelLocaleIdentifier(WeakModel const& weak)
{
    if (auto* model = reach(weak)) {
        return localeIdentifier(*model->library().languageMode);
    }
    return text::currentLocaleTag().value_or("en-US");
}

std::shared_ptr<LocalMeetingTranscriber> makeTranscriber(WeakModel const& weak)
{
    auto made = std::make_shared<LocalMeetingTranscriber>();
    auto& transcriber = *made;
    // A model that is gone answers false here and an empty function from `engine` below, so no
    // recogniser is touched after its owner.
    transcriber.useParakeet = [weak] {
        auto* model = reach(weak);
        if (!model) {
            return false;
        }
        return model->engines().recordingPrefersParakeet();
    };
    transcriber.localeIdentifier = [weak] { return modelLocaleIdentifier(weak); };
    // The recognisers live as long as the model's engines, which outlive its recorder.
    transcriber.engine = [weak](bool useParakeet) -> LocalMeetingTranscriber::Recognize {
        auto* model = reach(weak);
        if (!model) {
            return {};
        }
        return LocalMeetingTranscriber::recognizer(
            useParakeet, model->engines().parakeetRecognizer, model->engines().localWhisperRecognizer);
    };
    // Either engine is enough, whichever one `useParakeet` prefers.
    transcriber.isAvailable = [weak] {
        auto* model = reach(weak);
        return model && (*model->engines().localParakeetAvailable || *model->engines().localWhisperAvailable);
    };
    transcriber.diarizer = VelquorMeetingDiarizer::shared();
    if (auto* model = reach(weak)) {
        transcriber.mainActor = &model->mainExecutor();
    }
    return made;
}

// The audio folder repaired, then the document, when there is one, rewritten under its retention policy.
void repairMeetingLibrary(LumoraModel& model)
{
    // One try covers both steps: if repairing the folder throws, the document is neither read nor
    // rewritten.
    try {
        model.meetingStore->repairAudioFolder();
        auto const now = model.mainExecutor().clock().now();
        // An empty result means there is no document, and none is created. Otherwise the same
        // meetings and policy go back with the current time.
        if (auto library = model.meetingStore->readLibrary()) {
            model.meetingStore->writeLibrary(std::move(library->meetings), library->retentionPolicy, now);
        }
    } catch (std::exception const& error) {
        startupLogger().error(std::string("prepare:meetings a échoué : ") + error.what());
        model.operationMessage = "La récupération des réunions a échoué : " + describeMeetingStoreFailure(error);
    }
}

} // namespace

// The optional and the pointer inside it say different things: an empty optional means not built
// yet, while a null pointer inside means built without a store. The reference returned is to the
// member itself, so it is valid only as long as the model.
std::shared_ptr<MeetingRecorder> const& LumoraModel::meetingRecorder()
{
    mainExecutor_.assertCurrent();
    // Tests the optional, not the pointer in it: after `emplace(nullptr)` this is true and the
    // next call returns the same null.
    if (meetingRecorder_) {
        return *meetingRecorder_;
    }
    if (!meetingStore) {
        return meetingRecorder_.emplace(nullptr);
    }

    WeakModel const weak = meetingWiringSelf_;
    // The lambda below captures the defaults object this refers to, not the model, so the defaults
    // must outlive the recorder.
    auto& defaults = defaults_;
    // Read at every capture start, so a new microphone order applies without rebuilding the recorder.
    auto preferredInputDeviceUIDs = [&defaults] {
        return defaults.stringArrayForKey("orvalin.microphone-priority").value_or(std::vector<std::string> {});
    };

    // The parts are matched by position, so a change of order in `MeetingRecorder::Parts` has to
    // be repeated here.
    MeetingRecorder::Parts parts {
        *meetingStore,
        std::make_unique<LiveMeetingAudioCapture>(capture().dictationAudioSession, std::move(preferredInputDeviceUIDs),
            capture().audioPlatform.systemAudio, onboarding().systemPermissions),
        SystemMeetingPermissions { onboarding().systemPermissions },
        std::make_unique<MenuBarRecordingIndicator>(),
        makeTranscriber(weak),
        [weak] { return modelLocaleIdentifier(weak); },
        [weak] {
            // True while a dictation records or a file transcription task is held; false when the
            // model is gone.
            auto* model = reach(weak);
            return model
                && (*model->dictation().isRecording || model->fileTranscription().transcribeFileTask.has_value());
        },
        [&clock = mainExecutor_.clock()] { return clock.now(); },
        [](std::filesystem::path const& path) { files::removeFile(path); },
        &mainExecutor_,
    };
    return meetingRecorder_.emplace(std::make_shared<MeetingRecorder>(std::move(parts)));
}

MeetingsLibrary& LumoraModel::meetingsLibrary()
{
    mainExecutor_.assertCurrent();
    if (!meetingsLibrary_) {
        meetingsLibrary_ = std::make_unique<MeetingsLibrary>(*this);
    }
    return *meetingsLibrary_;
}

// Called by `prepare()` on its first run only. With capture records present it returns before the
// work is done, and the repair follows later in the callback.
void LumoraModel::maintainMeetingLibrary()
{
    mainExecutor().assertCurrent();
    if (!meetingStore) {
        return;
    }
    // A meeting a crash cut short is stored first: the repair would delete its recording as an orphan.
    if (MeetingRecorder::hasCaptureRecords(*meetingStore)) {
        // Not null here: the store was checked above, and with a store the recorder is always
        // made.
        auto const& recorder = meetingRecorder();
        WeakModel const weak = meetingWiringSelf_;
        recorder->recoverCaptureRecordsThen([weak](std::optional<std::string> failure) {
            auto* model = reach(weak);
            if (!model) {
                return;
            }
            // A failed recovery also skips the repair, since the recordings it could not store
            // would still look like orphans.
            if (failure) {
                startupLogger().error("prepare:meetings a échoué : " + *failure);
                model->operationMessage = "La récupération des réunions a échoué : " + *failure;
                return;
            }
            repairMeetingLibrary(*model);
        });
        // Without this return the repair would run at once, ahead of the recovery.
        return;
    }
    repairMeetingLibrary(*this);
}

} // namespace lumora
