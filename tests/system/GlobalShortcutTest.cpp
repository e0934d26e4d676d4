/*
 * Covers the value side of shortcuts, with no hot key registered: which key a character is on, how
 * a shortcut is labelled and validated, and how lists are saved and read back. Lookups take a
 * simulated layout, so the same key or letter is checked under several layouts. Storage goes
 * through in-memory defaults as JSON bytes, and results are mostly compared by label. Saving and
 * loading treat bad input differently: saving throws and leaves the stored value alone, while
 * loading falls back to the default or shortens a list that is too long.
 */
#include "system/GlobalShortcut.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "system/ActionShortcutPreferences.hpp"
#include "system/GlobalShortcutError.hpp"
#include "system/KeyboardLayout.hpp"
#include "system/ShortcutPreferences.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumora {
namespace {

using Layout = events::SimulatedKeyboardLayouts::Layout;
using M = ShortcutModifier;
using K = ShortcutKey;

GlobalShortcut const shortcutControlOptionW { { M::control, M::option }, K::w };
GlobalShortcut const shortcutCommandD { { M::command }, K::d };

// Wraps text as raw bytes, the type the preferences read. The same text stored as a string is not
// accepted as a list.
DefaultsValue data(std::string const& text) { return DefaultsValue(DefaultsValue::Data(text.begin(), text.end())); }

// Reads the bytes back as text. The marker for a missing value cannot be confused with a stored
// empty list, which is "[]".
std::string stored(UserDefaults const& defaults, std::string const& key)
{
    auto bytes = defaults.dataForKey(key);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

// Turns shortcuts into their labels, so expected lists can be written as the user would see them.
std::vector<std::string> labels(std::vector<GlobalShortcut> const& shortcuts)
{
    std::vector<std::string> names;
    for (auto const& shortcut : shortcuts) {
        names.push_back(shortcut.displayName());
    }
    return names;
}

// ---- Keyboard-layout lookups

TEST(KeyboardLayout, LetterAndKeyCodeFollowTheSelectedLayout)
{
    events::SimulatedKeyboardLayouts layouts(Layout::usANSI);
    EXPECT_EQ(keyCodeForCharacter("a", layouts), 0);
    EXPECT_EQ(keyCodeForCharacter("A", layouts), 0) << "an upper-case letter is looked up lower-cased";
    EXPECT_EQ(characterForKeyCode(0, layouts), "a");
    // A character counts as being on a key only when typed without modifiers, so one that needs
    // Shift has no key here.
    EXPECT_EQ(keyCodeForCharacter("@", layouts), std::nullopt) << "typed only with Shift";
    // Cut down to 16 bits this code would be 0 and answer "a"; it has to be rejected instead of
    // shortened.
    EXPECT_EQ(characterForKeyCode(0x10000, layouts), std::nullopt);

    // Switching the same object must change the next lookup: "a" was on key 0 and is now on key
    // 12.
    layouts.select(Layout::frenchAZERTY);
    EXPECT_EQ(keyCodeForCharacter("a", layouts), 12);
    EXPECT_EQ(characterForKeyCode(12, layouts), "a");
    EXPECT_EQ(keyCodeForCharacter("À", layouts), 29) << "lower-cased beyond ASCII";
    // A dead key types nothing by itself, so it has no character to offer.
    EXPECT_EQ(characterForKeyCode(33, layouts), std::nullopt) << "the circumflex is a dead key";
}

// ---- Shortcut keys and labels

struct KeyCodeCase {
    char const* name;
    K key;
    Layout layout;
    std::uint32_t keyCode;
};

// From shortcut key to physical key: the code a registration would use under the given layout.
class ShortcutKeyCodes : public ::testing::TestWithParam<KeyCodeCase> { };

TEST_P(ShortcutKeyCodes, RegisterThePhysicalKeyOfTheLayout)
{
    events::SimulatedKeyboardLayouts layouts(GetParam().layout);
    EXPECT_EQ(keyCode(GetParam().key, layouts), GetParam().keyCode);
}

// Letters follow the layout, so A is key 0 on US and 12 on AZERTY. Zero and space keep their
// position, 29 and 49. With no layout available, letters fall back to their ANSI position, which
// puts Q on 12.
INSTANTIATE_TEST_SUITE_P(Table, ShortcutKeyCodes,
    ::testing::Values(KeyCodeCase { "zeroOnUS", K::zero, Layout::usANSI, 29 },
        KeyCodeCase { "zeroOnAZERTY", K::zero, Layout::frenchAZERTY, 29 },
        KeyCodeCase { "aOnUS", K::a, Layout::usANSI, 0 }, KeyCodeCase { "aOnAZERTY", K::a, Layout::frenchAZERTY, 12 },
        KeyCodeCase { "mOnAZERTY", K::m, Layout::frenchAZERTY, 41 },
        KeyCodeCase { "spaceOnAZERTY", K::space, Layout::frenchAZERTY, 49 },
        KeyCodeCase { "letterWithoutLayoutUsesANSI", K::q, Layout::none, 12 }),
    [](auto const& info) { return std::string(info.param.name); });

struct PressedCase {
    char const* name;
    std::uint32_t keyCode;
    Layout layout;
    // No value means that the key cannot be part of a shortcut.
    std::optional<K> key;
};

// The opposite direction: from a pressed physical key to the shortcut key it stands for.
class PressedKeys : public ::testing::TestWithParam<PressedCase> { };

TEST_P(PressedKeys, StandForAShortcutKeyOrNone)
{
    events::SimulatedKeyboardLayouts layouts(GetParam().layout);
    EXPECT_EQ(shortcutKeyFromKeyCode(GetParam().keyCode, layouts), GetParam().key);
}

// The layout decides for letters: key 12 is Q on US but A on AZERTY, and key 41 is punctuation on
// US but M on AZERTY. Key 18 is the digit one by position, whatever it types.
INSTANTIATE_TEST_SUITE_P(Table, PressedKeys,
    ::testing::Values(PressedCase { "escape", 53, Layout::usANSI, std::nullopt },
        PressedCase { "return", 36, Layout::usANSI, std::nullopt },
        PressedCase { "f5", 96, Layout::usANSI, std::nullopt },
        PressedCase { "punctuation", 41, Layout::usANSI, std::nullopt },
        PressedCase { "qOnUS", 12, Layout::usANSI, K::q }, PressedCase { "aOnAZERTY", 12, Layout::frenchAZERTY, K::a },
        PressedCase { "mOnAZERTY", 41, Layout::frenchAZERTY, K::m },
        PressedCase { "digitOneByPositionOnAZERTY", 18, Layout::frenchAZERTY, K::one },
        PressedCase { "space", 49, Layout::frenchAZERTY, K::space }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(GlobalShortcut, LabelsPutTheModifierGlyphsInFixedOrder)
{
    EXPECT_EQ(GlobalShortcut::defaultDictation().displayName(), "⌃⌥W");
    // The glyph order is control, option, shift, command, however the modifiers were listed:
    // command before shift here still gives ⇧⌘.
    EXPECT_EQ((GlobalShortcut { { M::command, M::shift }, K::space }.displayName()), "⇧⌘Espace");
    EXPECT_EQ((GlobalShortcut { { M::shift, M::control }, K::one }.displayName()), "⌃⇧1");
    EXPECT_EQ((GlobalShortcut { { M::command, M::shift, M::option, M::control }, K::z }.displayName()), "⌃⌥⇧⌘Z");
}

TEST(GlobalShortcut, ValidationDropsRepeatsThenChecksTheLimitAndModifiers)
{
    GlobalShortcut const bare { {}, K::d };
    // Of two equal shortcuts the first stays in place, so {W, W, D} becomes {W, D}.
    EXPECT_EQ(GlobalShortcut::validatedList({ shortcutControlOptionW, shortcutControlOptionW, shortcutCommandD }),
        (std::vector<GlobalShortcut> { shortcutControlOptionW, shortcutCommandD }));
    EXPECT_TRUE(GlobalShortcut::validatedList({}).empty());
    std::vector<GlobalShortcut> five;
    for (K key : { K::a, K::b, K::c, K::d, K::e }) {
        five.push_back({ { M::command }, key });
    }
    // The list becomes A, B, C, D, A: five entries but four distinct ones. It passes because
    // repeats are dropped before the limit of four is checked.
    auto fourTwice = five;
    fourTwice.back() = fourTwice.front();
    EXPECT_EQ(GlobalShortcut::validatedList(fourTwice).size(), 4u);
    try {
        GlobalShortcut::validatedList(five);
        ADD_FAILURE() << "five shortcuts accepted";
    } catch (GlobalShortcutError const& error) {
        EXPECT_EQ(error.kind(), GlobalShortcutError::Kind::limitReached);
    }
    try {
        // One shortcut without a modifier refuses the list, even next to a valid one.
        GlobalShortcut::validatedList({ shortcutControlOptionW, bare });
        ADD_FAILURE() << "a shortcut without modifier accepted";
    } catch (GlobalShortcutError const& error) {
        EXPECT_EQ(error.kind(), GlobalShortcutError::Kind::modifierRequired);
    }
}

TEST(GlobalShortcutError, DescriptionsAreTheUsersTexts)
{
    using Kind = GlobalShortcutError::Kind;
    EXPECT_STREQ(GlobalShortcutError(Kind::registrationFailed, -9870).what(),
        "Impossible d’enregistrer le raccourci (erreur système -9870).");
    EXPECT_STREQ(GlobalShortcutError(Kind::alreadyBound).what(),
        "Cette combinaison est déjà liée à une autre action de Orvalin.");
    EXPECT_EQ(GlobalShortcutError(Kind::registrationFailed, 1), GlobalShortcutError(Kind::registrationFailed, 1));
    // The system status takes part in the comparison for a failed registration, where it is also
    // shown in the message. For a conflict it is ignored, as the last check shows with 5 against
    // none given.
    EXPECT_FALSE(GlobalShortcutError(Kind::registrationFailed, 1) == GlobalShortcutError(Kind::registrationFailed, 2));
    EXPECT_EQ(GlobalShortcutError(Kind::conflict), GlobalShortcutError(Kind::conflict, 5));
}

TEST(GlobalShortcutAction, RawValuesTwoToEightNameTheActionsInOrder)
{
    // Goes through the raw values both ways; 1 and 9, just outside the range, must give no action.
    for (std::uint32_t raw = 2; raw <= 8; ++raw) {
        auto action = globalShortcutActionFromRaw(raw);
        ASSERT_TRUE(action) << raw;
        EXPECT_EQ(rawValue(*action), raw);
    }
    EXPECT_EQ(globalShortcutActionFromRaw(1), std::nullopt);
    EXPECT_EQ(globalShortcutActionFromRaw(9), std::nullopt);
    // The raw value is part of the storage key, so renumbering the actions would make saved lists
    // turn up under another action or not at all.
    EXPECT_EQ(ActionShortcutPreferences::key(GlobalShortcutAction::dictateToCalendar), "lumora.global-shortcut.8");
}

// ---- Storage

struct StoredCase {
    char const* name;
    std::optional<std::string> json; // nothing: no value under the key
    // The three lists expected from the same stored text. They differ when defaults apply: ⌃⌥W for
    // dictation, ⌃⌥C for copy and an empty list for the third action.
    std::vector<std::string> dictation;
    std::vector<std::string> copyAction;
    std::vector<std::string> slackAction;
};

class StoredLists : public ::testing::TestWithParam<StoredCase> { };

TEST_P(StoredLists, ReadAsStoredOrAsTheDefault)
{
    InMemoryUserDefaults defaults;
    auto const& row = GetParam();
    // The same bytes go under the dictation key and the keys of actions 2 and 6, so one row tests
    // both preference classes. Without a text the defaults stay untouched.
    if (row.json) {
        defaults.set("lumora.global-shortcut", data(*row.json));
        defaults.set("lumora.global-shortcut.2", data(*row.json));
        defaults.set("lumora.global-shortcut.6", data(*row.json));
    }
    ShortcutPreferences dictation { defaults };
    ActionShortcutPreferences actions { defaults };
    EXPECT_EQ(labels(dictation.loadDictationShortcuts()), row.dictation);
    EXPECT_EQ(labels(actions.loadShortcuts(GlobalShortcutAction::copyLastTranscript)), row.copyAction);
    EXPECT_EQ(labels(actions.loadShortcuts(GlobalShortcutAction::dictateToSlack)), row.slackAction);
}

// The fifth element repeats a modifier and puts its fields in another order. It must still be
// readable, because one bad element would send the whole list to the default instead of to its
// first four.
std::string const fiveShortcuts = R"([{"modifiers":["command"],"key":"a"},{"modifiers":["command"],"key":"b"},)"
                                  R"({"modifiers":["command"],"key":"c"},{"modifiers":["command"],"key":"d"},)"
                                  R"({"key":"e","modifiers":["shift","command","shift"]}])";

// A list is accepted or rejected as a whole: with one element lacking modifiers, the valid ⌘D
// beside it is not kept. A single object, the older form, reads as a list of one but must also
// have a modifier.
INSTANTIATE_TEST_SUITE_P(Table, StoredLists,
    ::testing::Values(StoredCase { "nothingStored", std::nullopt, { "⌃⌥W" }, { "⌃⌥C" }, {} },
        StoredCase { "emptyArray", "[]", { "⌃⌥W" }, { "⌃⌥C" }, {} },
        StoredCase { "anElementWithoutModifiers", R"([{"modifiers":["command"],"key":"d"},{"modifiers":[],"key":"e"}])",
            { "⌃⌥W" }, { "⌃⌥C" }, {} },
        StoredCase { "unknownModifier", R"([{"modifiers":["hyper"],"key":"d"}])", { "⌃⌥W" }, { "⌃⌥C" }, {} },
        StoredCase { "unknownKey", R"([{"modifiers":["command"],"key":"f5"}])", { "⌃⌥W" }, { "⌃⌥C" }, {} },
        StoredCase { "wrongType", R"([{"modifiers":"command","key":"d"}])", { "⌃⌥W" }, { "⌃⌥C" }, {} },
        StoredCase { "notJson", "⌘D", { "⌃⌥W" }, { "⌃⌥C" }, {} },
        StoredCase { "legacyObject", R"({"modifiers":["command"],"key":"d"})", { "⌘D" }, { "⌘D" }, { "⌘D" } },
        StoredCase { "legacyObjectWithoutModifiers", R"({"modifiers":[],"key":"d"})", { "⌃⌥W" }, { "⌃⌥C" }, {} },
        // Over the limit, the first four: a list that can be registered.
        StoredCase { "fiveReadAsTheFirstFour", fiveShortcuts, { "⌘A", "⌘B", "⌘C", "⌘D" }, { "⌘A", "⌘B", "⌘C", "⌘D" },
            { "⌘A", "⌘B", "⌘C", "⌘D" } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ShortcutStorage, AValueOfAnotherTypeReadsAsTheDefault)
{
    InMemoryUserDefaults defaults;
    // Stored as a string rather than bytes. As bytes this text would read as ⌘D, so the default
    // ⌃⌥W shows that the type alone decides.
    defaults.set("lumora.global-shortcut", R"([{"modifiers":["command"],"key":"d"}])");
    EXPECT_EQ(labels(ShortcutPreferences { defaults }.loadDictationShortcuts()), (std::vector<std::string> { "⌃⌥W" }));
}

TEST(ShortcutStorage, SavingWritesTheValidatedListWithModifiersInFixedOrder)
{
    InMemoryUserDefaults defaults;
    ShortcutPreferences dictation { defaults };
    // Three shortcuts go in and two come back, since the repeat is removed before writing.
    dictation.saveDictationShortcuts({ shortcutControlOptionW, shortcutControlOptionW, shortcutCommandD });
    EXPECT_EQ(labels(dictation.loadDictationShortcuts()), (std::vector<std::string> { "⌃⌥W", "⌘D" }));

    ActionShortcutPreferences actions { defaults };
    actions.saveShortcuts({ { { M::shift, M::control }, K::one } }, GlobalShortcutAction::dictateToCalendar);
    // Parsed before comparing, so spacing and field order do not matter. The order inside the
    // modifier array does: shift and control were given, control and shift must be stored.
    auto const json = nlohmann::json::parse(stored(defaults, "lumora.global-shortcut.8"));
    EXPECT_EQ(json, nlohmann::json::parse(R"([{"modifiers":["control","shift"],"key":"one"}])"));
    EXPECT_EQ(
        labels(actions.loadShortcuts(GlobalShortcutAction::dictateToCalendar)), (std::vector<std::string> { "⌃⇧1" }));
}

TEST(ShortcutStorage, ClearingAListStoresAnEmptyArraySoTheDefaultComesBack)
{
    InMemoryUserDefaults defaults;
    ActionShortcutPreferences actions { defaults };
    // An empty list can be saved but does not survive loading: "[]" reads like nothing stored, so
    // saving it resets the action to its default and cannot switch the shortcut off.
    actions.saveShortcuts({}, GlobalShortcutAction::copyLastTranscript);
    EXPECT_EQ(stored(defaults, "lumora.global-shortcut.2"), "[]");
    EXPECT_EQ(
        labels(actions.loadShortcuts(GlobalShortcutAction::copyLastTranscript)), (std::vector<std::string> { "⌃⌥C" }));
}

TEST(ShortcutStorage, ARefusedSaveKeepsTheStoredValue)
{
    InMemoryUserDefaults defaults;
    ShortcutPreferences dictation { defaults };
    dictation.saveDictationShortcuts({ shortcutCommandD });
    // The valid ⌘D list serves as the reference. Both refused saves below must leave these exact
    // bytes, which requires validating before writing.
    std::string const before = stored(defaults, "lumora.global-shortcut");

    std::vector<GlobalShortcut> five;
    for (K key : { K::a, K::b, K::c, K::d, K::e }) {
        five.push_back({ { M::command }, key });
    }
    // Too many shortcuts are an error when saving, whereas loading five keeps the first four.
    EXPECT_THROW(dictation.saveDictationShortcuts(five), GlobalShortcutError);
    EXPECT_THROW(dictation.saveDictationShortcuts({ GlobalShortcut { {}, K::d } }), GlobalShortcutError);
    EXPECT_EQ(stored(defaults, "lumora.global-shortcut"), before);
}

} // namespace
} // namespace lumora
