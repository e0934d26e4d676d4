#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/events/EventTap.hpp"

namespace lumora {

class MainExecutor;
namespace appkit {
class Workspace;
}
namespace events {
class RunLoop;
class SyntheticKeyboard;
} // namespace events

// The Fn (Globe) key as a dictation trigger: an active event tap on a thread of its own swallows the key's presses
// and releases and reports each change of state once, on the main thread. Another key pressed while Fn is down makes
// the press a key combination: it is reported once as a chord, and its release is not reported. The system may still
// open its character palette for the key, so each press closes it shortly after.
//
// start() and stop() may run from any thread (the model calls them on the main thread); the tap callback runs on
// the tap thread and only posts to `main`; handlers run on `main`. The application makes one and keeps it.
class FunctionKeyDictationTrigger {
public:
    static constexpr events::KeyCode functionKeyCode = 63;
    static constexpr char const* characterPaletteIdentifier = "com.apple.CharacterPaletteIM";

    FunctionKeyDictationTrigger(events::EventTaps& taps, appkit::Workspace& workspace,
        events::SyntheticKeyboard& keyboard, std::function<bool()> accessibilityTrusted, MainExecutor& main);
    // Stops the tap and joins its thread; work queued on `main` then does nothing.
    ~FunctionKeyDictationTrigger();
    FunctionKeyDictationTrigger(FunctionKeyDictationTrigger const&) = delete;
    FunctionKeyDictationTrigger& operator=(FunctionKeyDictationTrigger const&) = delete;

    // Installs the tap if needed; whether one is installed on return. A start while another is under way waits for
    // it and shares its answer.
    bool start();
    // Removes the tap and ends its thread; the key counts as released, without calling onKeyUp. Safe when idle.
    void stop();

    // Set once by the application core; called on the main thread.
    std::function<void()> onKeyDown;
    std::function<void()> onKeyUp;
    // The press turned out to be part of a key combination; no onKeyUp follows it.
    std::function<void()> onChord;

    bool isRunning() const;

private:
    void runTapThread(std::promise<bool>& created);
    bool installEventTap(std::shared_ptr<events::RunLoop> const& loop);
    std::optional<events::InputEvent> handleTapEvent(events::TapEventType type, events::InputEvent const& event);
    void updatePressState(bool isDown);
    void endPressAsChord();
    void scheduleCharacterPaletteDismissal();
    void dismissCharacterPalette();

    events::EventTaps& taps_;
    appkit::Workspace& workspace_;
    events::SyntheticKeyboard& keyboard_;
    std::function<bool()> const accessibilityTrusted_;
    MainExecutor& main_;
    // Lets work queued on `main` after destruction do nothing; read and cleared on `main` only.
    std::shared_ptr<FunctionKeyDictationTrigger*> self_;

    mutable std::mutex mutex_;
    std::condition_variable startEnded_;
    // guards: eventTap_, tapRunLoop_, tapThread_, isStarting_, isPressed_, isChord_
    std::shared_ptr<events::EventTapPort> eventTap_;
    std::shared_ptr<events::RunLoop> tapRunLoop_;
    std::thread tapThread_;
    bool isStarting_ = false;
    bool isPressed_ = false;
    bool isChord_ = false; // the press under way became a key combination
};

} // namespace lumora
