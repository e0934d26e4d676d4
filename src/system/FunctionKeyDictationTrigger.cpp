/*
 * Listens for the Fn key through an event tap on a dedicated thread and turns its raw events into
 * press, release and chord calls on the main thread. start() launches the thread and waits until
 * the tap is installed or has failed; stop() takes the tap down and joins the thread. The tap
 * callback posts its findings to the main executor, where the press state is updated and the
 * handlers run. One mutex guards the tap, the thread and the press state, and it is released
 * before handlers, waits on the tap thread or joins.
 */
#include "system/FunctionKeyDictationTrigger.hpp"

#include <chrono>
#include <utility>

#include "platform/appkit/Workspace.hpp"
#include "platform/events/RunLoop.hpp"
#include "platform/events/SyntheticKeyboard.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

using events::InputEvent;
using events::TapEventType;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t tapMask = events::keyDownMask | events::keyUpMask | events::flagsChangedMask
    | events::otherMouseDownMask | events::otherMouseUpMask;
// Each delay counts from the Fn event, not from the previous attempt. Several attempts catch a
// palette that opens late.
constexpr std::chrono::milliseconds paletteDismissalDelays[] = { 50ms, 120ms, 250ms };

Logger const& fnTriggerLogger()
{
    static Logger const instance("com.orvalin.desktop", "FunctionKey");
    return instance;
}

} // namespace

FunctionKeyDictationTrigger::FunctionKeyDictationTrigger(events::EventTaps& taps, appkit::Workspace& workspace,
    events::SyntheticKeyboard& keyboard, std::function<bool()> accessibilityTrusted, MainExecutor& main)
    : taps_(taps)
    , workspace_(workspace)
    , keyboard_(keyboard)
    , accessibilityTrusted_(std::move(accessibilityTrusted))
    , main_(main)
    , self_(std::make_shared<FunctionKeyDictationTrigger*>(this))
{
}

FunctionKeyDictationTrigger::~FunctionKeyDictationTrigger()
{
    stop();
    *self_ = nullptr;
}

bool FunctionKeyDictationTrigger::isRunning() const
{
    std::lock_guard lock(mutex_);
    return eventTap_ != nullptr;
}

bool FunctionKeyDictationTrigger::start()
{
    {
        std::unique_lock lock(mutex_);
        if (eventTap_) {
            return true;
        }
        if (isStarting_) {
            // Waiting releases the mutex, which the starting thread needs to finish. The predicate
            // also covers spurious wake-ups.
            startEnded_.wait(lock, [this] { return !isStarting_; });
            return eventTap_ != nullptr;
        }
        isStarting_ = true;
    }
    fnTriggerLogger().log(LogLevel::info, "Accessibility trusted: {}", accessibilityTrusted_() ? 1 : 0);

    std::promise<bool> created;
    auto answer = created.get_future();
    {
        std::lock_guard lock(mutex_);
        tapThread_ = std::thread([this, &created] { runTapThread(created); });
    }
    // The wait must happen without the mutex: installEventTap locks it before the thread can
    // answer, so holding it here would deadlock.
    bool const installed = answer.get();

    std::thread failed;
    {
        std::lock_guard lock(mutex_);
        isStarting_ = false;
        if (!installed) {
            // A finished thread stays joinable until joined, and assigning a new one over it would
            // terminate the process. It is moved out under the lock and joined below without it.
            failed = std::move(tapThread_);
        }
    }
    startEnded_.notify_all();
    if (installed) {
        fnTriggerLogger().info("Fn event tap enabled on its dedicated run loop");
        return true;
    }
    failed.join();
    fnTriggerLogger().error("Unable to create the Fn event tap; Accessibility permission may be missing");
    return false;
}

void FunctionKeyDictationTrigger::runTapThread(std::promise<bool>& created)
{
    auto const loop = std::make_shared<events::RunLoop>();
    bool const installed = installEventTap(loop);
    // The answer goes out before the loop runs, because run() occupies this thread and start()
    // would otherwise keep waiting.
    created.set_value(installed);
    if (installed) {
        loop->run();
    }
}

bool FunctionKeyDictationTrigger::installEventTap(std::shared_ptr<events::RunLoop> const& loop)
{
    auto tap = taps_.createSessionTap(
        tapMask, [this](TapEventType type, InputEvent const& event) { return handleTapEvent(type, event); });
    if (!tap) {
        return false;
    }
    if (!taps_.addToRunLoop(tap, loop)) {
        tap->invalidate();
        return false;
    }
    tap->setEnabled(true);
    std::lock_guard lock(mutex_);
    // The members are set last, so isRunning() turns true only once the tap is on the loop and
    // enabled.
    eventTap_ = std::move(tap);
    tapRunLoop_ = loop;
    return true;
}

std::optional<InputEvent> FunctionKeyDictationTrigger::handleTapEvent(TapEventType type, InputEvent const& event)
{
    // The system can switch a tap off, for example when a callback takes too long, and Fn would
    // then go unnoticed. The pointer is copied under the lock because stop() may be clearing it;
    // when it is already gone, the tap stays off.
    if (type == TapEventType::tapDisabledByTimeout || type == TapEventType::tapDisabledByUserInput) {
        std::shared_ptr<events::EventTapPort> tap;
        {
            std::lock_guard lock(mutex_);
            tap = eventTap_;
        }
        if (tap) {
            tap->setEnabled(true);
            fnTriggerLogger().log(LogLevel::error, "Fn event tap was disabled ({}); re-enabled synchronously",
                static_cast<std::uint32_t>(type));
        }
        return event;
    }
    if (event.keyCode != functionKeyCode) {
        // The other key still reaches its application, since the event is returned; only the Fn
        // press is marked as a chord.
        if (type == TapEventType::keyDown && (event.modifierFlags & events::functionFlag)) {
            main_.post([self = self_] {
                if (*self) {
                    (*self)->endPressAsChord();
                }
            });
        }
        return event;
    }
    if (type == TapEventType::keyDown || type == TapEventType::keyUp || type == TapEventType::flagsChanged) {
        // A modifier change has the same event type for press and release, so the function flag
        // tells them apart: set means down, cleared means up.
        bool const isDown = type == TapEventType::keyDown
            || (type == TapEventType::flagsChanged && (event.modifierFlags & events::functionFlag));
        main_.post([self = self_, isDown] {
            if (*self) {
                (*self)->updatePressState(isDown);
            }
        });
        if (isDown) {
            scheduleCharacterPaletteDismissal();
        }
        return std::nullopt;
    }
    scheduleCharacterPaletteDismissal();
    return std::nullopt;
}

void FunctionKeyDictationTrigger::updatePressState(bool isDown)
{
    {
        std::lock_guard lock(mutex_);
        // One physical press can arrive as both a key event and a flags change; the repeat finds
        // the state already set and reports nothing.
        if (isPressed_ == isDown) {
            return;
        }
        isPressed_ = isDown;
        // For Fn down, another key, Fn up, the calls are onKeyDown then onChord. The release
        // clears the chord mark here and returns, leaving the next press to start afresh.
        if (std::exchange(isChord_, false)) {
            return; // the release of a combination
        }
    }
    // Called after the lock is released, so a handler may call stop() or isRunning() without
    // deadlocking on the non-recursive mutex.
    auto const& handler = isDown ? onKeyDown : onKeyUp;
    if (handler) {
        handler();
    }
}

void FunctionKeyDictationTrigger::endPressAsChord()
{
    {
        std::lock_guard lock(mutex_);
        // Further keys during the same press stop here, as does a post that runs after Fn was
        // released.
        if (!isPressed_ || isChord_) {
            return;
        }
        isChord_ = true;
    }
    if (onChord) {
        onChord();
    }
}

void FunctionKeyDictationTrigger::scheduleCharacterPaletteDismissal()
{
    for (auto const delay : paletteDismissalDelays) {
        main_.postAfter(delay, [self = self_] {
            if (*self) {
                (*self)->dismissCharacterPalette();
            }
        });
    }
}

void FunctionKeyDictationTrigger::dismissCharacterPalette()
{
    auto const palettes = workspace_.runningApplications(characterPaletteIdentifier);
    // Without this exit, each attempt would send an Escape to whatever the user is working in.
    if (palettes.empty()) {
        return;
    }
    fnTriggerLogger().info("Dismissing CharacterPalette after Fn capture");
    for (auto const& palette : palettes) {
        palette->terminate();
        palette->hide();
    }
    for (bool const down : { true, false }) {
        if (auto escape = keyboard_.createKeyboardEvent(events::escapeKeyCode, down)) {
            keyboard_.post(*escape, events::SyntheticKeyboard::Tap::session);
        }
    }
}

void FunctionKeyDictationTrigger::stop()
{
    std::shared_ptr<events::RunLoop> loop;
    std::shared_ptr<events::EventTapPort> tap;
    std::thread thread;
    {
        // Ownership moves to locals so the join happens without the mutex, which the tap callback
        // may need before its thread can end. A second call finds them empty and does nothing
        // more.
        std::lock_guard lock(mutex_);
        loop = std::move(tapRunLoop_);
        tap = std::move(eventTap_);
        if (!isStarting_) {
            thread = std::move(tapThread_);
        }
        isPressed_ = false;
        isChord_ = false;
    }
    if (loop) {
        // The loop is stopped before the join because the tap thread does not return until run()
        // does.
        loop->stop();
        if (tap) {
            taps_.removeFromRunLoop(tap);
        }
    }
    if (tap) {
        tap->setEnabled(false);
        tap->invalidate();
    }
    if (thread.joinable()) {
        thread.join();
    }
}

} // namespace lumora
