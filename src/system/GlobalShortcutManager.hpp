#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/events/HotKeyCenter.hpp"
#include "platform/events/KeyboardLayoutSource.hpp"
#include "platform/text/UUID.hpp"
#include "system/GlobalShortcut.hpp"
#include "system/GlobalShortcutAction.hpp"

namespace lumora {

class Executor;
class UserDefaults;

// Registers the dictation list, each action's list and each custom transform's shortcut as system-wide hot keys,
// and calls the application's handlers when one is pressed or released, whichever application is in front.
// A combination is held by one target at most; a failed update puts the previous registration back.
//
// The application makes one and keeps it for the life of the process. Main thread only: operations, the hot-key
// handler and the handlers set here all run there.
class GlobalShortcutManager {
public:
    struct HotKeyBinding {
        struct Dictation {
            friend bool operator==(Dictation const&, Dictation const&) = default;
        };
        std::variant<GlobalShortcutAction, UUID, Dictation> target; // an action, a transform, or dictation
        friend bool operator==(HotKeyBinding const&, HotKeyBinding const&) = default;
    };

    static constexpr std::uint32_t hotKeySignature = events::fourCharCode("LMRA");
    static constexpr std::uint32_t firstIdentifier = 1000;

    // `layout` picks each registration's physical key; `defaults` holds the saved lists.
    GlobalShortcutManager(events::HotKeyCenter& hotKeys, events::KeyboardLayoutSource const& layout,
        UserDefaults& defaults, Executor& main);
    // Unregisters every hot key and removes the handler; queued dispatches then do nothing.
    ~GlobalShortcutManager();
    GlobalShortcutManager(GlobalShortcutManager const&) = delete;
    GlobalShortcutManager& operator=(GlobalShortcutManager const&) = delete;

    // Each throws GlobalShortcutError: validation and `alreadyBound` before anything changes; `conflict` and
    // `registrationFailed` after putting the previous registration back.
    void updateDictationShortcuts(std::vector<GlobalShortcut> const& shortcuts);
    void updateActionShortcuts(std::vector<GlobalShortcut> const& shortcuts, GlobalShortcutAction action);
    void setTransformShortcut(GlobalShortcut const& shortcut, UUID const& transform);
    void removeTransformShortcut(UUID const& transform);

    // Suspend a target's hot keys, as while the user records a new combination for it.
    void unregisterDictationHotKeys();
    void unregisterActionHotKeys(GlobalShortcutAction action);

    // Registers the saved dictation list, then each action's; false (and no action touched) when the dictation list
    // cannot be registered. Errors of the action lists are dropped.
    bool registerSavedShortcuts();

    // After a switch of keyboard layout: every shortcut registered is registered again on the key that types its
    // character now. One that no longer can be stays unregistered; the others are kept.
    void keyboardLayoutChanged();

    // Handlers, set by the application core.
    std::function<void()> onShortcutDown;
    std::function<void()> onShortcutUp;
    std::function<void()> onCopyLastTranscript;
    std::function<void()> onOpenScratchpad;
    std::function<void()> onVoiceCommand;
    std::function<void()> onVoiceCommandUp;
    std::function<void()> onPasteLastTranscript;
    std::function<void()> onDictateToSlack;
    std::function<void()> onDictateToEmail;
    std::function<void()> onDictateToCalendar;
    std::function<void(UUID const&)> onTransformShortcut;

    // What is registered now.
    std::vector<GlobalShortcut> const& dictationShortcuts() const { return dictationShortcuts_; }
    std::optional<std::vector<GlobalShortcut>> actionShortcuts(GlobalShortcutAction action) const;
    std::optional<GlobalShortcut> transformShortcut(UUID const& transform) const;
    // The transforms that have a shortcut recorded, in identifier order.
    std::vector<UUID> transformIdentifiers() const;
    std::uint32_t nextIdentifier() const { return nextIdentifier_; }

private:
    using HotKeyRef = events::HotKeyRef;
    // Who is being updated, left out of the availability check.
    using Target = std::variant<GlobalShortcutAction, UUID, HotKeyBinding::Dictation>;

    HotKeyRef registerHotKey(GlobalShortcut const& shortcut, HotKeyBinding const& binding);
    std::vector<HotKeyRef> registerAll(std::vector<GlobalShortcut> const& shortcuts, HotKeyBinding const& binding);
    void unregisterAll(std::vector<HotKeyRef> const& refs);
    void installEventHandlerIfNeeded();
    void ensureAvailable(GlobalShortcut const& shortcut, Target const& updating) const;
    void restoreDictation(std::vector<GlobalShortcut> const& previous);
    void restoreAction(std::vector<GlobalShortcut> const& previous, GlobalShortcutAction action);
    void handleHotKey(events::HotKeyID id, events::HotKeyEventKind kind);
    void dispatch(HotKeyBinding const& binding, bool pressed);

    events::HotKeyCenter& hotKeyCenter_;
    events::KeyboardLayoutSource const& layout_;
    UserDefaults& defaults_;
    Executor& main_;
    // Queued dispatches hold this weakly: it points nowhere once the manager is gone.
    std::shared_ptr<GlobalShortcutManager*> alive_;

    std::optional<events::HotKeyCenter::HandlerToken> eventHandler_;
    std::vector<HotKeyRef> hotKeys_;
    std::vector<GlobalShortcut> dictationShortcuts_;
    std::map<GlobalShortcutAction, std::vector<HotKeyRef>> actionHotKeys_;
    std::map<GlobalShortcutAction, std::vector<GlobalShortcut>> actionShortcuts_;
    std::map<UUID, HotKeyRef> transformHotKeys_;
    std::map<UUID, GlobalShortcut> transformShortcuts_;
    std::map<std::uint32_t, HotKeyBinding> bindings_;
    std::map<HotKeyRef, std::uint32_t> registeredCodes_; // the key each registration is on
    std::uint32_t nextIdentifier_ = firstIdentifier;
};

} // namespace lumora
