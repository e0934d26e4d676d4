/*
 * Exercises the shortcut manager from registration to handler call, against a simulated desktop
 * and keyboard layout. A list of combinations goes to a target (dictation, an action or a
 * transform), becomes numbered hot keys, and a simulated press comes back through the main
 * executor as a handler call recorded in a shared list. Failures are injected by holding a
 * combination elsewhere or by failing a chosen registration attempt, then the surviving state is
 * compared. Hot key numbers start at 1000 and are used up even by refused attempts, so they reveal
 * in which order things were registered, withdrawn and restored.
 */
#include "system/GlobalShortcutManager.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/ActionShortcutPreferences.hpp"
#include "system/GlobalShortcutError.hpp"
#include "system/ShortcutPreferences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora {
namespace {

using events::controlFlag;
using events::optionFlag;
using Kind = GlobalShortcutError::Kind;
using M = ShortcutModifier;
using K = ShortcutKey;
using Layout = events::SimulatedKeyboardLayouts::Layout;

// On the US layout these letters sit on keys 13 (W), 8 (C), 1 (S), 2 (D) and 0 (A), the numbers
// the tests press or hold.
GlobalShortcut const controlOptionW { { M::control, M::option }, K::w };
GlobalShortcut const controlOptionC { { M::control, M::option }, K::c };
GlobalShortcut const controlOptionS { { M::control, M::option }, K::s };
GlobalShortcut const commandD { { M::command }, K::d };
GlobalShortcut const commandA { { M::command }, K::a };

// The same two modifiers in two encodings: flags go with simulated key events, the mask below with
// hot key registrations and combinations held elsewhere. They are not interchangeable.
constexpr std::uint64_t controlOptionFlags = controlFlag | optionFlag;
constexpr std::uint32_t controlOptionMask = events::hotKeyControlMask | events::hotKeyOptionMask;

class GlobalShortcutManagerTest : public ::testing::Test {
protected:
    // Gives the handlers distinct labels, so a test can compare both which handlers ran and in
    // what order. Presses and releases are labelled apart for dictation and the voice command.
    GlobalShortcutManagerTest()
    {
        desktop.setApplicationActive(false);
        manager.onShortcutDown = [this] { calls.push_back("dictationDown"); };
        manager.onShortcutUp = [this] { calls.push_back("dictationUp"); };
        manager.onCopyLastTranscript = [this] { calls.push_back("copy"); };
        manager.onOpenScratchpad = [this] { calls.push_back("scratchpad"); };
        manager.onVoiceCommand = [this] { calls.push_back("voiceDown"); };
        manager.onVoiceCommandUp = [this] { calls.push_back("voiceUp"); };
        manager.onPasteLastTranscript = [this] { calls.push_back("paste"); };
        manager.onDictateToSlack = [this] { calls.push_back("slack"); };
        manager.onDictateToEmail = [this] { calls.push_back("email"); };
        manager.onDictateToCalendar = [this] { calls.push_back("calendar"); };
        manager.onTransformShortcut = [this](UUID const& id) { calls.push_back("transform " + id.uuidString()); };
    }

    // Presses and releases the physical key; returns the handlers called.
    std::vector<std::string> type(events::KeyCode keyCode, std::uint64_t flags)
    {
        // Drops what earlier presses recorded, so the result covers this one press and release.
        calls.clear();
        desktop.keyDown(keyCode, flags);
        desktop.keyUp(keyCode, flags);
        // Handlers run from the executor's queue, not inside keyDown or keyUp; without this the
        // returned list would miss them.
        main.runUntilIdle();
        return calls;
    }

    // Numbers of the hot keys still in force. The desktop's registrations() differs: it also keeps
    // those withdrawn since, which is why the tests use its size to detect any new registration.
    std::vector<std::uint32_t> activeNumbers() const
    {
        std::vector<std::uint32_t> numbers;
        for (auto const& registration : desktop.activeHotKeys()) {
            numbers.push_back(registration.id.number);
        }
        return numbers;
    }

    // Runs the operation and returns the kind of its GlobalShortcutError, for comparison in one
    // expression. An exception of another type passes through and fails the test.
    template <class F>
    Kind thrownBy(F operation)
    {
        try {
            operation();
        } catch (GlobalShortcutError const& error) {
            return error.kind();
        }
        // The failure is recorded separately because the value returned next is also a real kind,
        // and a test expecting it would otherwise pass with nothing thrown.
        ADD_FAILURE() << "no GlobalShortcutError thrown";
        return Kind::registrationFailed;
    }

    ManualClock clock;
    MainExecutor main { clock };
    events::SimulatedDesktopEvents desktop { main };
    // Starts on US keys; tests that need another layout select it later on this same object, which
    // the manager was given.
    events::SimulatedKeyboardLayouts layouts { Layout::usANSI };
    InMemoryUserDefaults defaults;
    GlobalShortcutManager manager { desktop, layouts, defaults, main };
    std::vector<std::string> calls;
};

TEST_F(GlobalShortcutManagerTest, TheFirstRegistrationTakesNumber1000AndFiresPressAndRelease)
{
    // W becomes key 13 and takes number 1000, leaving 1001 for the next registration.
    manager.updateDictationShortcuts({ controlOptionW });

    EXPECT_TRUE(desktop.handlerInstalled());
    ASSERT_EQ(desktop.registrations().size(), 1u);
    auto const& registration = desktop.registrations()[0];
    EXPECT_EQ(registration.id, (events::HotKeyID { events::fourCharCode("LMRA"), 1000 }));
    EXPECT_EQ(registration.keyCode, 13u);
    EXPECT_EQ(registration.modifierMask, controlOptionMask);
    EXPECT_EQ(type(13, controlOptionFlags), (std::vector<std::string> { "dictationDown", "dictationUp" }));
    EXPECT_TRUE(desktop.otherApplicationEvents().empty()) << "a hot key never reaches the application in front";
}

TEST_F(GlobalShortcutManagerTest, TheSameListAgainIsANoOpAndAfterUnregisteringTheNextNumberIsTaken)
{
    manager.updateDictationShortcuts({ controlOptionW });
    // The repeat is dropped before comparing, so {W, W} equals the current {W}; nothing is
    // registered and the next number stays 1001.
    manager.updateDictationShortcuts({ controlOptionW, controlOptionW });
    EXPECT_EQ(manager.nextIdentifier(), 1001u);

    // Unregistering empties the list but does not rewind the counter: W used 1000 before and comes
    // back as 1001.
    manager.unregisterDictationHotKeys();
    EXPECT_TRUE(manager.dictationShortcuts().empty());
    EXPECT_TRUE(type(13, controlOptionFlags).empty());
    manager.updateDictationShortcuts({ controlOptionW });
    EXPECT_EQ(activeNumbers(), (std::vector<std::uint32_t> { 1001 }));

    // Extending a list that is already registered must leave the added combination working as
    // well, here D on key 2.
    manager.updateDictationShortcuts({ controlOptionW, commandD });
    EXPECT_EQ(manager.dictationShortcuts(), (std::vector<GlobalShortcut> { controlOptionW, commandD }));
    EXPECT_EQ(type(2, events::commandFlag), (std::vector<std::string> { "dictationDown", "dictationUp" }));
}

TEST_F(GlobalShortcutManagerTest, ACombinationHeldByAnotherTargetIsRefusedBeforeAnythingChanges)
{
    manager.updateDictationShortcuts({ controlOptionW });
    manager.updateActionShortcuts({ controlOptionC }, GlobalShortcutAction::copyLastTranscript);
    UUID const transform = UUID::random();
    manager.setTransformShortcut(commandD, transform);
    // Taken once the three targets hold W, C and D. The count must be the same after the four
    // refusals below, which shows the check runs before any hot key is touched.
    auto const registrations = desktop.registrations().size();

    EXPECT_EQ(
        thrownBy([&] { manager.updateActionShortcuts({ controlOptionW }, GlobalShortcutAction::copyLastTranscript); }),
        Kind::alreadyBound);
    // W is dictation's own and would pass, but C belongs to the copy action, so the list is
    // refused as a whole.
    EXPECT_EQ(thrownBy([&] {
        manager.updateDictationShortcuts({ controlOptionW, controlOptionC });
    }),
        Kind::alreadyBound);
    // The check spans the kinds of target: a new transform collides with an action here, and
    // dictation collides with a transform on the next line.
    EXPECT_EQ(thrownBy([&] { manager.setTransformShortcut(controlOptionC, UUID::random()); }), Kind::alreadyBound);
    EXPECT_EQ(thrownBy([&] { manager.updateDictationShortcuts({ commandD }); }), Kind::alreadyBound);

    EXPECT_EQ(desktop.registrations().size(), registrations);
    EXPECT_EQ(manager.actionShortcuts(GlobalShortcutAction::copyLastTranscript),
        (std::vector<GlobalShortcut> { controlOptionC }));
    // A target's own combinations do not count against it.
    EXPECT_NO_THROW(
        manager.updateActionShortcuts({ controlOptionC, commandA }, GlobalShortcutAction::copyLastTranscript));
    // Setting a transform to the shortcut it already has is accepted, since the holder is the
    // transform itself.
    EXPECT_NO_THROW(manager.setTransformShortcut(commandD, transform));
}

TEST_F(GlobalShortcutManagerTest, AConflictRestoresThePreviousListUnderNewNumbersThatStillFire)
{
    manager.updateActionShortcuts({ controlOptionS }, GlobalShortcutAction::openScratchpad);
    // Key 0 with Command is ⌘A, so the update below passes the manager's own check and is refused
    // by the desktop, giving conflict rather than alreadyBound.
    desktop.holdElsewhere(0, events::hotKeyCommandMask);

    EXPECT_EQ(thrownBy([&] { manager.updateActionShortcuts({ commandA }, GlobalShortcutAction::openScratchpad); }),
        Kind::conflict);
    EXPECT_EQ(manager.actionShortcuts(GlobalShortcutAction::openScratchpad),
        (std::vector<GlobalShortcut> { controlOptionS }));
    // The sequence is S as 1000, withdrawn for the update; ⌘A as 1001, refused; S again as 1002. A
    // restored shortcut is a new registration, so a number read before a failed update no longer
    // identifies it.
    EXPECT_EQ(activeNumbers(), (std::vector<std::uint32_t> { 1002 })) << "1000 replaced, 1001 refused";
    EXPECT_EQ(type(1, controlOptionFlags), (std::vector<std::string> { "scratchpad" }));
}

TEST_F(GlobalShortcutManagerTest, ASecondShortcutRefusedBySystemLeavesNoneOfTheNewListRegistered)
{
    manager.updateDictationShortcuts({ controlOptionW }); // registration 1
    // Attempts are counted from the start of the test: W is 1, ⌘A is 2 and ⌘D is 3. The failure
    // therefore arrives when ⌘A is already registered and has to be withdrawn.
    desktop.failRegistration(3, -50); // the second shortcut of the next update

    try {
        manager.updateDictationShortcuts({ commandA, commandD });
        ADD_FAILURE() << "no error";
    } catch (GlobalShortcutError const& error) {
        EXPECT_EQ(error, GlobalShortcutError(Kind::registrationFailed, -50));
    }
    EXPECT_EQ(manager.dictationShortcuts(), (std::vector<GlobalShortcut> { controlOptionW }));
    // Numbers 1000 to 1002 went to W, ⌘A and the refused ⌘D, so the restored W has 1003 and is the
    // sole hot key left.
    EXPECT_EQ(activeNumbers(), (std::vector<std::uint32_t> { 1003 }));
    // A silent ⌘A confirms that the half of the new list that had succeeded was rolled back.
    EXPECT_TRUE(type(0, events::commandFlag).empty());
    EXPECT_EQ(type(13, controlOptionFlags), (std::vector<std::string> { "dictationDown", "dictationUp" }));
}

TEST_F(GlobalShortcutManagerTest, APreviousListThatCannotComeBackLeavesTheTargetEmpty)
{
    manager.updateDictationShortcuts({ controlOptionW });
    // Attempt 2 is ⌘A and attempt 3 is W being put back. Refused attempts count too, otherwise the
    // second failure would not hit the restoration.
    desktop.failRegistration(2, -50);
    desktop.failRegistration(3, -51); // the restoration
    try {
        manager.updateDictationShortcuts({ commandA });
        ADD_FAILURE() << "no error";
    } catch (GlobalShortcutError const& error) {
        EXPECT_EQ(error.status(), -50) << "the update's error, never the restoration's";
    }
    // The list must match what is really registered, so it is empty rather than still naming W,
    // which no longer fires.
    EXPECT_TRUE(manager.dictationShortcuts().empty());
    EXPECT_TRUE(desktop.activeHotKeys().empty());
}

TEST_F(GlobalShortcutManagerTest, AFailedHandlerInstallationChangesNothing)
{
    // The event handler is installed before the first hot key is registered. When that fails, no
    // registration is attempted and no number is used, so the counter stays at 1000.
    desktop.failHandlerInstallation(-108);
    try {
        manager.updateDictationShortcuts({ controlOptionW });
        ADD_FAILURE() << "no error";
    } catch (GlobalShortcutError const& error) {
        EXPECT_EQ(error, GlobalShortcutError(Kind::registrationFailed, -108));
    }
    EXPECT_TRUE(desktop.registrations().empty());
    EXPECT_EQ(manager.nextIdentifier(), 1000u);
}

// One row per action, with the handler calls expected from a single press and release.
struct ReleaseCase {
    char const* name;
    GlobalShortcutAction action;
    std::vector<std::string> calls;
};

// Adds the row parameter to the shared fixture, so the rows use the same handlers and typing
// helper.
class HotKeyDispatch : public GlobalShortcutManagerTest, public ::testing::WithParamInterface<ReleaseCase> { };

TEST_P(HotKeyDispatch, PressCallsTheActionAndOnlyTheVoiceCommandHearsTheRelease)
{
    // The same ⌘A is used whatever the action, so a difference in the calls can come only from the
    // action. Most rows expect one call; the voice command expects two, because its release has a
    // handler of its own.
    manager.updateActionShortcuts({ commandA }, GetParam().action);
    EXPECT_EQ(type(0, events::commandFlag), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Table, HotKeyDispatch,
    ::testing::Values(ReleaseCase { "copy", GlobalShortcutAction::copyLastTranscript, { "copy" } },
        ReleaseCase { "scratchpad", GlobalShortcutAction::openScratchpad, { "scratchpad" } },
        ReleaseCase { "voiceCommand", GlobalShortcutAction::voiceCommand, { "voiceDown", "voiceUp" } },
        ReleaseCase { "paste", GlobalShortcutAction::pasteLastTranscript, { "paste" } },
        ReleaseCase { "slack", GlobalShortcutAction::dictateToSlack, { "slack" } },
        ReleaseCase { "email", GlobalShortcutAction::dictateToEmail, { "email" } },
        ReleaseCase { "calendar", GlobalShortcutAction::dictateToCalendar, { "calendar" } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(GlobalShortcutManagerTest, TransformShortcutsFireWithTheirIdentifier)
{
    UUID const transform = UUID::random();
    // A bare T is refused before it reaches the desktop; the count of one registration checked
    // below covers this attempt as well.
    EXPECT_EQ(thrownBy([&] { manager.setTransformShortcut({ {}, K::t }, transform); }), Kind::modifierRequired);
    manager.setTransformShortcut(commandD, transform);
    manager.setTransformShortcut(commandD, transform);
    EXPECT_EQ(desktop.registrations().size(), 1u) << "the same shortcut twice is a no-op";
    EXPECT_EQ(type(2, events::commandFlag), (std::vector<std::string> { "transform " + transform.uuidString() }));

    // Transforms follow the same path as lists: the old ⌘D is withdrawn, ⌘A is refused, and ⌘D is
    // registered again for the same identifier.
    desktop.holdElsewhere(0, events::hotKeyCommandMask);
    EXPECT_EQ(thrownBy([&] { manager.setTransformShortcut(commandA, transform); }), Kind::conflict);
    EXPECT_EQ(manager.transformShortcut(transform), commandD);
    EXPECT_EQ(type(2, events::commandFlag).size(), 1u) << "the old shortcut is registered again";

    manager.removeTransformShortcut(transform);
    // After removal the lookup holds no value at all, and the key no longer calls anything.
    EXPECT_FALSE(manager.transformShortcut(transform));
    EXPECT_TRUE(type(2, events::commandFlag).empty());
}

TEST_F(GlobalShortcutManagerTest, RegisteringTheSavedListsStopsAtAnUnregistrableDictationList)
{
    // A saved list replaces the default, so ⌘D is the one dictation combination tried, and it is
    // taken.
    ShortcutPreferences { defaults }.saveDictationShortcuts({ commandD });
    desktop.holdElsewhere(2, events::hotKeyCommandMask);
    EXPECT_FALSE(manager.registerSavedShortcuts());
    EXPECT_TRUE(desktop.activeHotKeys().empty());
    // No value means the action's list was not registered. Its default ⌃⌥C was free, so this shows
    // that registration stopped at dictation.
    EXPECT_FALSE(manager.actionShortcuts(GlobalShortcutAction::copyLastTranscript));

    desktop.releaseElsewhere(2, events::hotKeyCommandMask);
    // Dictation can now register, while copy's default is taken. The return value reflects
    // dictation alone: copy stays without a value, yet the voice command still gets its default
    // ⌃⌥K.
    desktop.holdElsewhere(8, controlOptionMask); // ⌃⌥C, copy's default
    EXPECT_TRUE(manager.registerSavedShortcuts()) << "an action's refusal is dropped";
    EXPECT_FALSE(manager.actionShortcuts(GlobalShortcutAction::copyLastTranscript));
    EXPECT_EQ(manager.actionShortcuts(GlobalShortcutAction::voiceCommand),
        (std::vector<GlobalShortcut> { { { M::control, M::option }, K::k } }));
    // An empty list is not the same as no value: this action has no default, and registering its
    // empty list succeeded.
    EXPECT_EQ(manager.actionShortcuts(GlobalShortcutAction::dictateToSlack), std::vector<GlobalShortcut> {});
}

TEST_F(GlobalShortcutManagerTest, ALetterKeepsItsPhysicalKeyAfterALayoutSwitchUntilRegisteredAgain)
{
    manager.updateDictationShortcuts({ commandA }); // US: key 0
    layouts.select(Layout::frenchAZERTY);
    // The character is turned into a key when registering. Key 0 keeps firing after the switch
    // although it no longer types A, and key 12, the new A, does nothing yet.
    EXPECT_EQ(type(0, events::commandFlag), (std::vector<std::string> { "dictationDown", "dictationUp" }));
    EXPECT_TRUE(type(12, events::commandFlag).empty());

    // Needed because the same list again is a no-op; without unregistering first, ⌘A would stay on
    // key 0.
    manager.unregisterDictationHotKeys();
    manager.updateDictationShortcuts({ commandA });
    EXPECT_EQ(desktop.registrations().back().keyCode, 12u);
    EXPECT_EQ(type(12, events::commandFlag), (std::vector<std::string> { "dictationDown", "dictationUp" }));
}

// Told of the switch, every kind of shortcut moves to the key that now types its character; one whose key stays
// keeps its registration, so a press of it under way is not lost.
TEST_F(GlobalShortcutManagerTest, AfterALayoutSwitchEachShortcutMovesAndOneWhoseKeyStaysKeepsItsRegistration)
{
    auto const transform = UUID::random();
    manager.updateDictationShortcuts({ commandA }); // US: key 0, AZERTY: key 12
    manager.updateActionShortcuts({ controlOptionW }, GlobalShortcutAction::copyLastTranscript); // 13, then 6
    manager.setTransformShortcut(commandD, transform); // key 2 on both
    // Three registrations exist so far. The switch should add two, for dictation (0 to 12) and
    // copy (13 to 6), and leave the transform on key 2 alone.
    auto const registered = desktop.registrations().size();

    layouts.select(Layout::frenchAZERTY);
    manager.keyboardLayoutChanged();

    EXPECT_EQ(desktop.registrations().size(), registered + 2) << "the transform's key stays";
    // Each row presses one physical key and lists the handlers expected. The row for key 0 expects
    // none, as a shortcut that moved must also give up its old key.
    struct Case {
        char const* name;
        events::KeyCode key;
        std::uint64_t flags;
        std::vector<std::string> calls;
    };
    for (auto const& row : {
             Case { "dictation on AZERTY's A", 12, events::commandFlag, { "dictationDown", "dictationUp" } },
             Case { "nothing left on US's A", 0, events::commandFlag, {} },
             Case { "the action on AZERTY's W", 6, controlOptionFlags, { "copy" } },
             Case { "the transform where it was", 2, events::commandFlag, { "transform " + transform.uuidString() } },
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(type(row.key, row.flags), row.calls);
    }
}

TEST_F(GlobalShortcutManagerTest, DestroyingTheManagerUnregistersEverythingAndDropsQueuedDispatches)
{
    // A second manager that the test can destroy at a chosen moment. The fixture's own manager
    // registers nothing here, so the final checks on the desktop concern this one alone.
    auto owned = std::make_unique<GlobalShortcutManager>(desktop, layouts, defaults, main);
    int presses = 0;
    owned->onShortcutDown = [&] { ++presses; };
    owned->updateDictationShortcuts({ controlOptionW });
    owned->setTransformShortcut(commandD, UUID::random());
    desktop.keyDown(13, controlOptionFlags);
    main.runUntilIdle();
    // Shows that the handler works before destruction; otherwise a count that stays at 1 later
    // would prove nothing.
    EXPECT_EQ(presses, 1);
    desktop.keyDown(13, controlOptionFlags); // routed first; its dispatch is queued behind the destruction
    // The executor first routes the press, then destroys the manager, then reaches the dispatch.
    // That dispatch must notice that its manager is gone and not call the handler, so the count
    // stays at 1 instead of 2.
    main.post([&] { owned.reset(); });
    main.runUntilIdle();
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(desktop.activeHotKeys().empty());
    EXPECT_FALSE(desktop.handlerInstalled());
}

} // namespace
} // namespace lumora
