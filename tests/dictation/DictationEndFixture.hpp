#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "dictation/DictationRecoveryNotifier.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/ScriptedRecognizer.hpp"
#include "insertion/InsertionModelFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/appkit/Screen.hpp"
#include "platform/appkit/SystemSound.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "runtime/RepeatingTimer.hpp"

namespace lumora::test {

// A model over the simulated desktop with a scripted recogniser, an overlay and the recovery notifications, and a
// dictation put into the recording state as a start leaves it (one session, the one-second ticker running).
class DictationEndFixture : public InsertionModelFixture {
protected:
    DictationEndFixture()
    {
        center.setAuthorizationStatus(notifications::AuthorizationStatus::authorized);
        model->dictation().recoveryNotifier = notifier;
        model->attachOverlays(&overlay, nullptr);
    }

    ~DictationEndFixture() override { model->attachOverlays(nullptr, nullptr); }

    // The state a started session leaves, with its end handler bound to that session's generation.
    void startRecording()
    {
        model->dictation().activeRecognizer = &recognizer;
        model->dictation().dictationGeneration += 1;
        auto const generation = model->dictation().dictationGeneration;
        LumoraModel* const target = model.get();
        recognizer.start(
            "fr-FR", {}, [target](std::string const& text) { target->dictation().transcript = text; },
            [target, generation](RecognitionOutcome outcome) {
                target->dictation().receiveRecognitionEnd(std::move(outcome), generation);
            });
        model->dictation().isRecording = true;
        model->dictation().dictationStatus = DictationStatus::phase(DictationStatus::Phase::recording);
        model->dictation().elapsed = 0;
        model->dictation().ticker = std::make_unique<RepeatingTimer>(
            executor_, std::chrono::seconds(1), [target] { target->dictation().tickDictationClock(1140, 1200); });
        overlay.show(0);
        executor_.runUntilIdle();
    }

    // What live insertion wrote into the captured (empty) field while the user spoke, caret behind it.
    void writeLive(std::string const& text)
    {
        auto& state = desk.fields.state(desk.field);
        state.value = text;
        state.selection = { std::int64_t(text.size()), 0 };
        model->insertion().liveInsertedText = text;
    }

    // The field takes typing but refuses to have its selected text set.
    void refuseAccessibilityWrites() { desk.fields.state(desk.field).selectedTextSettable = false; }

    void enableNotifications() { defaults_.set(enabledKey(NotificationCategory::dictationFailure), true); }

    // The centre answers settings requests in order on its own thread: once a later one is answered, every warning
    // asked for before it has been added.
    void settleNotifications()
    {
        std::promise<void> answered;
        center.getNotificationSettings([&answered](notifications::NotificationSettings) { answered.set_value(); });
        answered.get_future().wait();
        executor_.runUntilIdle();
    }

    std::size_t notificationsWithPrefix(std::string const& prefix) const
    {
        std::size_t count = 0;
        for (auto const& delivered : *center.delivered) {
            count += delivered.request.identifier.starts_with(prefix) ? 1 : 0;
        }
        return count;
    }

    static DictationStatus phase(DictationStatus::Phase value) { return DictationStatus::phase(value); }

    // Plays of the process-wide sounds since the test began.
    std::vector<std::string> soundsPlayed() const
    {
        auto const& all = appkit::SystemSounds::shared().played();
        return { all.begin() + std::ptrdiff_t(soundsBefore_), all.end() };
    }

    ScriptedRecognizer recognizer;
    notifications::UserNotificationCenter center { executor_ };
    std::shared_ptr<DictationRecoveryNotifier> notifier
        = DictationRecoveryNotifier::create({ center, defaults_, executor_, true });
    appkit::Screens screens { std::vector<appkit::Screen> {
        { 1, "Écran intégré", { 0, 0, 1440, 900 }, { 0, 25, 1440, 875 } } } };
    appkit::WindowRegistry windows;
    DictationOverlayController overlay { { defaults_, screens, windows, executor_, nullptr } };

private:
    std::size_t soundsBefore_ = appkit::SystemSounds::shared().played().size();
};

} // namespace lumora::test
