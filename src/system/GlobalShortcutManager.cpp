/*
 * Keeps three kinds of target (dictation, actions, transforms) registered as system hot keys and
 * routes their events to the application's handlers. An update validates, checks that no other
 * target holds the combination, installs the event handler if needed, releases the old hot keys
 * and registers the new ones, going back to the old list on failure. Each registration gets its
 * own number, which bindings_ maps to the target. An event looks its number up there and posts a
 * task to the main executor, which calls the handler. Combinations and hot-key references are kept
 * in separate maps, so a transform's shortcut can stay recorded while its hot key is missing.
 */
#include "system/GlobalShortcutManager.hpp"

#include <algorithm>

#include "platform/defaults/UserDefaults.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/Executor.hpp"
#include "system/ActionShortcutPreferences.hpp"
#include "system/GlobalShortcutError.hpp"
#include "system/ShortcutPreferences.hpp"

namespace lumora {
namespace {

Logger const& shortcutLog()
{
    static Logger const logger("com.orvalin.desktop", "GlobalShortcuts");
    return logger;
}

// Translates the set into the bit mask the hot-key center takes, one bit or-ed in per modifier.
std::uint32_t modifierMask(std::set<ShortcutModifier> const& modifiers)
{
    std::uint32_t mask = 0;
    for (auto modifier : modifiers) {
        switch (modifier) {
        case ShortcutModifier::command:
            mask |= events::hotKeyCommandMask;
            break;
        case ShortcutModifier::option:
            mask |= events::hotKeyOptionMask;
            break;
        case ShortcutModifier::control:
            mask |= events::hotKeyControlMask;
            break;
        case ShortcutModifier::shift:
            mask |= events::hotKeyShiftMask;
            break;
        }
    }
    return mask;
}

bool contains(std::vector<GlobalShortcut> const& list, GlobalShortcut const& shortcut)
{
    return std::find(list.begin(), list.end(), shortcut) != list.end();
}

// Handlers are optional; calling an empty std::function would throw std::bad_function_call.
void call(std::function<void()> const& handler)
{
    if (handler) {
        handler();
    }
}

} // namespace

// alive_ is a shared cell holding this. The event handler and the queued tasks copy the shared
// pointer, so the cell outlives the manager and can be tested after it is gone.
GlobalShortcutManager::GlobalShortcutManager(
    events::HotKeyCenter& hotKeys, events::KeyboardLayoutSource const& layout, UserDefaults& defaults, Executor& main)
    : hotKeyCenter_(hotKeys)
    , layout_(layout)
    , defaults_(defaults)
    , main_(main)
    , alive_(std::make_shared<GlobalShortcutManager*>(this))
{
}

// The cell is nulled first, so an event or queued task that runs from here on finds null and
// returns without touching the manager.
GlobalShortcutManager::~GlobalShortcutManager()
{
    *alive_ = nullptr;
    unregisterDictationHotKeys();
    for (auto const& [action, refs] : actionHotKeys_) {
        unregisterAll(refs);
    }
    for (auto const& [transform, ref] : transformHotKeys_) {
        hotKeyCenter_.unregisterHotKey(ref);
    }
    if (eventHandler_) {
        hotKeyCenter_.removeHandler(*eventHandler_);
    }
}

// An empty list and no value differ: an action updated with an empty list has an entry, a
// suspended one or one never updated has none.
std::optional<std::vector<GlobalShortcut>> GlobalShortcutManager::actionShortcuts(GlobalShortcutAction action) const
{
    auto found = actionShortcuts_.find(action);
    return found == actionShortcuts_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<GlobalShortcut> GlobalShortcutManager::transformShortcut(UUID const& transform) const
{
    auto found = transformShortcuts_.find(transform);
    return found == transformShortcuts_.end() ? std::nullopt : std::optional(found->second);
}

std::vector<UUID> GlobalShortcutManager::transformIdentifiers() const
{
    std::vector<UUID> identifiers;
    for (auto const& entry : transformShortcuts_) {
        identifiers.push_back(entry.first);
    }
    return identifiers;
}

// ---- Updates

void GlobalShortcutManager::updateDictationShortcuts(std::vector<GlobalShortcut> const& shortcuts)
{
    auto const validated = GlobalShortcut::validatedList(shortcuts);
    // The second test lets the same list through again when no hot key is registered for it, as
    // after a layout change on which every registration failed.
    if (validated == dictationShortcuts_ && !hotKeys_.empty()) {
        return;
    }
    for (auto const& shortcut : validated) {
        ensureAvailable(shortcut, HotKeyBinding::Dictation {});
    }
    // Installed before the old hot keys are released, so a failure here leaves them working.
    installEventHandlerIfNeeded();
    // A copy, because the next call clears dictationShortcuts_.
    auto const previous = dictationShortcuts_;
    // Released before the new registrations because the lists may overlap: going from ⌃⌥W to ⌃⌥W
    // and ⌃⌥D would otherwise register ⌃⌥W twice.
    unregisterDictationHotKeys();
    try {
        hotKeys_ = registerAll(validated, { HotKeyBinding::Dictation {} });
    } catch (GlobalShortcutError const&) {
        restoreDictation(previous);
        throw;
    }
    dictationShortcuts_ = validated;
}

// Called with the dictation state already cleared. An empty previous list registers nothing and
// leaves it cleared.
void GlobalShortcutManager::restoreDictation(std::vector<GlobalShortcut> const& previous)
{
    try {
        hotKeys_ = registerAll(previous, { HotKeyBinding::Dictation {} });
    } catch (GlobalShortcutError const&) {
        return; // the error of the update is the one reported; dictation stays without hot keys
    }
    if (!hotKeys_.empty()) {
        dictationShortcuts_ = previous;
    }
}

void GlobalShortcutManager::updateActionShortcuts(
    std::vector<GlobalShortcut> const& shortcuts, GlobalShortcutAction action)
{
    auto const validated = GlobalShortcut::validatedList(shortcuts);
    auto const current = actionShortcuts_.find(action);
    // An empty list also leaves an entry in actionHotKeys_, so repeating an empty update returns
    // here.
    if (current != actionShortcuts_.end() && current->second == validated && actionHotKeys_.contains(action)) {
        return;
    }
    for (auto const& shortcut : validated) {
        ensureAvailable(shortcut, action);
    }
    installEventHandlerIfNeeded();
    // Copied now, since unregisterActionHotKeys erases the entry current points to; the iterator
    // must not be used after that call.
    auto const previous = current != actionShortcuts_.end() ? current->second : std::vector<GlobalShortcut> {};
    unregisterActionHotKeys(action);
    std::vector<HotKeyRef> refs;
    try {
        refs = registerAll(validated, { action });
    } catch (GlobalShortcutError const&) {
        restoreAction(previous, action);
        throw;
    }
    actionHotKeys_[action] = refs;
    actionShortcuts_[action] = validated;
}

void GlobalShortcutManager::restoreAction(std::vector<GlobalShortcut> const& previous, GlobalShortcutAction action)
{
    // Both maps were already cleared for this action, so it simply stays without an entry.
    if (previous.empty()) {
        return;
    }
    try {
        // The right side is evaluated before the map is indexed, so a throw leaves no empty entry
        // for the action.
        actionHotKeys_[action] = registerAll(previous, { action });
        actionShortcuts_[action] = previous;
    } catch (GlobalShortcutError const&) {
        // The update's own error is the one reported; the action stays without hot keys.
    }
}

void GlobalShortcutManager::setTransformShortcut(GlobalShortcut const& shortcut, UUID const& transform)
{
    auto const current = transformShortcuts_.find(transform);
    if (current != transformShortcuts_.end() && current->second == shortcut && transformHotKeys_.contains(transform)) {
        return;
    }
    // A single shortcut does not pass through validatedList, so the modifier rule is applied here,
    // before anything is released.
    if (shortcut.modifiers.empty()) {
        throw GlobalShortcutError(GlobalShortcutError::Kind::modifierRequired);
    }
    ensureAvailable(shortcut, transform);
    installEventHandlerIfNeeded();
    if (auto held = transformHotKeys_.find(transform); held != transformHotKeys_.end()) {
        hotKeyCenter_.unregisterHotKey(held->second);
        transformHotKeys_.erase(held);
    }
    try {
        // The combination is recorded only once registration has succeeded; until then
        // transformShortcuts_ keeps the old one, which the catch block needs to register it again.
        transformHotKeys_[transform] = registerHotKey(shortcut, { transform });
        transformShortcuts_[transform] = shortcut;
    } catch (GlobalShortcutError const&) {
        if (auto old = transformShortcuts_.find(transform); old != transformShortcuts_.end()) {
            try {
                transformHotKeys_[transform] = registerHotKey(old->second, { transform });
            } catch (GlobalShortcutError const&) {
                // Dropped: the update's own error is the one reported.
            }
        }
        throw;
    }
}

void GlobalShortcutManager::removeTransformShortcut(UUID const& transform)
{
    if (auto held = transformHotKeys_.find(transform); held != transformHotKeys_.end()) {
        hotKeyCenter_.unregisterHotKey(held->second);
        transformHotKeys_.erase(held);
    }
    transformShortcuts_.erase(transform);
}

// Clears the combinations too, so they no longer count as taken in ensureAvailable. To resume, the
// caller has to pass the list to updateDictationShortcuts again.
void GlobalShortcutManager::unregisterDictationHotKeys()
{
    unregisterAll(hotKeys_);
    hotKeys_.clear();
    dictationShortcuts_.clear();
}

void GlobalShortcutManager::unregisterActionHotKeys(GlobalShortcutAction action)
{
    // Both maps lose their entry, which also keeps keyboardLayoutChanged from registering a
    // suspended action.
    if (auto held = actionHotKeys_.find(action); held != actionHotKeys_.end()) {
        unregisterAll(held->second);
        actionHotKeys_.erase(held);
    }
    actionShortcuts_.erase(action);
}

// Order sets priority: when two saved lists share a combination, dictation wins over the actions,
// and an earlier action over a later one, whose whole list is then refused as alreadyBound.
bool GlobalShortcutManager::registerSavedShortcuts()
{
    try {
        updateDictationShortcuts(ShortcutPreferences { defaults_ }.loadDictationShortcuts());
    } catch (GlobalShortcutError const&) {
        return false;
    }
    ActionShortcutPreferences const actions { defaults_ };
    for (auto action : allGlobalShortcutActions) {
        try {
            updateActionShortcuts(actions.loadShortcuts(action), action);
        } catch (GlobalShortcutError const&) {
            // One action's refusal leaves the others registered.
        }
    }
    return true;
}

void GlobalShortcutManager::keyboardLayoutChanged()
{
    // A shortcut whose key stays is left alone: a press of it under way is not lost.
    auto const moved = [this](std::vector<HotKeyRef> const& refs, std::vector<GlobalShortcut> const& shortcuts) {
        // Fewer references than shortcuts means that one failed on an earlier layout; the whole
        // group is then tried again.
        if (refs.size() != shortcuts.size()) {
            return true;
        }
        // References and shortcuts pair up by index, because registration appends in list order. W
        // registered at code 13 on a US layout is found at 6 on French AZERTY, so its group counts
        // as moved.
        for (std::size_t i = 0; i < refs.size(); ++i) {
            auto const code = registeredCodes_.find(refs[i]);
            if (code == registeredCodes_.end() || code->second != keyCode(shortcuts[i].key, layout_)) {
                return true;
            }
        }
        return false;
    };
    // Counts attempts, including those that fail.
    int registeredAgain = 0;
    auto const again = [this, &moved, &registeredAgain](std::vector<HotKeyRef>& refs,
                           std::vector<GlobalShortcut> const& shortcuts, HotKeyBinding const& binding) {
        if (!moved(refs, shortcuts)) {
            return;
        }
        registeredAgain += int(shortcuts.size());
        // The whole group is released before any of it is registered again, so its shortcuts can
        // trade keys with each other.
        unregisterAll(refs);
        refs.clear();
        for (auto const& shortcut : shortcuts) {
            try {
                refs.push_back(registerHotKey(shortcut, binding));
            } catch (GlobalShortcutError const&) {
                // Its key is taken on this layout: the other shortcuts still work.
            }
        }
    };
    if (!dictationShortcuts_.empty()) { // none while suspended
        again(hotKeys_, dictationShortcuts_, { HotKeyBinding::Dictation {} });
    }
    // An action's entries in the two maps are set and erased together, so the lookup by index
    // finds an existing list.
    for (auto& [action, refs] : actionHotKeys_) {
        again(refs, actionShortcuts_[action], { action });
    }
    // Walks the recorded shortcuts rather than the hot keys, so a transform whose registration
    // failed earlier gets another try.
    for (auto const& [transform, shortcut] : transformShortcuts_) {
        auto const current = transformHotKeys_.find(transform);
        if (current != transformHotKeys_.end() && !moved({ current->second }, { shortcut })) {
            continue;
        }
        if (auto held = transformHotKeys_.find(transform); held != transformHotKeys_.end()) {
            hotKeyCenter_.unregisterHotKey(held->second);
            transformHotKeys_.erase(held);
        }
        ++registeredAgain;
        try {
            transformHotKeys_[transform] = registerHotKey(shortcut, { transform });
        } catch (GlobalShortcutError const&) {
            // As above.
        }
    }
    shortcutLog().notice(fmt::format("shortcuts:layout moved={}", registeredAgain));
}

// ---- Registration

GlobalShortcutManager::HotKeyRef GlobalShortcutManager::registerHotKey(
    GlobalShortcut const& shortcut, HotKeyBinding const& binding)
{
    std::uint32_t const mask = modifierMask(shortcut.modifiers);
    // Taken before the attempt, so a failed one uses up its number too. Numbers start at 1000 and
    // are not handed out again, so an event cannot be matched to a later registration.
    std::uint32_t const number = nextIdentifier_++;
    std::uint32_t const code = keyCode(shortcut.key, layout_);
    auto const registration = hotKeyCenter_.registerHotKey(code, mask, { hotKeySignature, number });
    if (registration.status == events::hotKeyExistsError) {
        throw GlobalShortcutError(GlobalShortcutError::Kind::conflict);
    }
    // A missing reference counts as failure even when the status reports no error, since nothing
    // could be unregistered later.
    if (registration.status != events::hotKeyNoError || !registration.ref) {
        throw GlobalShortcutError(GlobalShortcutError::Kind::registrationFailed, registration.status);
    }
    // Recorded only on success. The key code is kept so that keyboardLayoutChanged can tell
    // whether the key has moved.
    bindings_[number] = binding;
    registeredCodes_[*registration.ref] = code;
    return *registration.ref;
}

// All or nothing: if the third of four shortcuts is refused, the first two are unregistered before
// the error goes on to the caller.
std::vector<GlobalShortcutManager::HotKeyRef> GlobalShortcutManager::registerAll(
    std::vector<GlobalShortcut> const& shortcuts, HotKeyBinding const& binding)
{
    std::vector<HotKeyRef> refs;
    try {
        for (auto const& shortcut : shortcuts) {
            refs.push_back(registerHotKey(shortcut, binding));
        }
    } catch (GlobalShortcutError const&) {
        unregisterAll(refs);
        throw;
    }
    return refs;
}

// The caller's list is left as it is, so callers that keep it must clear or erase it themselves.
void GlobalShortcutManager::unregisterAll(std::vector<HotKeyRef> const& refs)
{
    for (auto ref : refs) {
        hotKeyCenter_.unregisterHotKey(ref);
        registeredCodes_.erase(ref);
    }
}

// One handler serves all hot keys. It is installed by the first update that gets this far and
// stays until the destructor.
void GlobalShortcutManager::installEventHandlerIfNeeded()
{
    if (eventHandler_) {
        return;
    }
    auto const installation
        = hotKeyCenter_.installHandler([alive = alive_](events::HotKeyID id, events::HotKeyEventKind kind) {
              if (*alive) {
                  (*alive)->handleHotKey(id, kind);
              }
          });
    if (installation.status != events::hotKeyNoError || !installation.token) {
        throw GlobalShortcutError(GlobalShortcutError::Kind::registrationFailed, installation.status);
    }
    eventHandler_ = installation.token;
}

// The target being updated is skipped, so it may keep its own combinations: ⌃⌥C held by
// copyLastTranscript is refused to openScratchpad but accepted again for copyLastTranscript.
// Suspended lists are not in the maps and do not count.
void GlobalShortcutManager::ensureAvailable(GlobalShortcut const& shortcut, Target const& updating) const
{
    bool const updatingDictation = std::holds_alternative<HotKeyBinding::Dictation>(updating);
    bool taken = !updatingDictation && contains(dictationShortcuts_, shortcut);
    for (auto const& [action, list] : actionShortcuts_) {
        taken = taken || (updating != Target { action } && contains(list, shortcut));
    }
    for (auto const& [transform, held] : transformShortcuts_) {
        taken = taken || (updating != Target { transform } && held == shortcut);
    }
    if (taken) {
        throw GlobalShortcutError(GlobalShortcutError::Kind::alreadyBound);
    }
}

// ---- Events

void GlobalShortcutManager::handleHotKey(events::HotKeyID id, events::HotKeyEventKind kind)
{
    // The signature is not compared: the numbers are this manager's own.
    auto const found = bindings_.find(id.number);
    if (found == bindings_.end()) {
        return;
    }
    bool const pressed = kind == events::HotKeyEventKind::pressed;
    // The binding is copied into the task, which therefore does not depend on the map entry, and
    // the cell is tested again when the task runs, since the manager may be gone by then.
    main_.post([alive = alive_, binding = found->second, pressed] {
        if (*alive) {
            (*alive)->dispatch(binding, pressed);
        }
    });
}

// Press and release both matter for dictation and voiceCommand; the other targets act on the press
// and ignore the release.
void GlobalShortcutManager::dispatch(HotKeyBinding const& binding, bool pressed)
{
    if (std::holds_alternative<HotKeyBinding::Dictation>(binding.target)) {
        call(pressed ? onShortcutDown : onShortcutUp);
        return;
    }
    if (auto const* transform = std::get_if<UUID>(&binding.target)) {
        if (pressed && onTransformShortcut) {
            onTransformShortcut(*transform);
        }
        return;
    }
    // Cannot throw: the other two alternatives of the variant have returned above.
    auto const action = std::get<GlobalShortcutAction>(binding.target);
    if (!pressed) {
        if (action == GlobalShortcutAction::voiceCommand) {
            call(onVoiceCommandUp);
        }
        return;
    }
    switch (action) {
    case GlobalShortcutAction::copyLastTranscript:
        return call(onCopyLastTranscript);
    case GlobalShortcutAction::openScratchpad:
        return call(onOpenScratchpad);
    case GlobalShortcutAction::voiceCommand:
        return call(onVoiceCommand);
    case GlobalShortcutAction::pasteLastTranscript:
        return call(onPasteLastTranscript);
    case GlobalShortcutAction::dictateToSlack:
        return call(onDictateToSlack);
    case GlobalShortcutAction::dictateToEmail:
        return call(onDictateToEmail);
    case GlobalShortcutAction::dictateToCalendar:
        return call(onDictateToCalendar);
    }
}

} // namespace lumora
