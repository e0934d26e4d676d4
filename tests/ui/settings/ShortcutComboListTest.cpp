/*
 * Exercises the lists of key combinations in the automation settings and compares what a list
 * shows with what the shortcut manager has registered. Pressing a list's add button starts a
 * recording and takes that action's hot keys off the desktop; a captured key, Escape or the list
 * leaving the screen ends it and registers them again. The fixture finds buttons through their
 * French accessibility labels within one list, so a view has to be shown first and a reworded
 * label breaks the helpers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/defaults/DefaultsValue.hpp"
#include "platform/ui/Views.hpp"
#include "system/ActionShortcutPreferences.hpp"
#include "system/ShortcutPreferences.hpp"
#include "ui/pages/settings/SettingsAutomationSection.hpp"
#include "ui/pages/settings/SettingsSurface.hpp"
#include "ui/pages/settings/ShortcutComboList.hpp"

#include "ui/settings/SettingsFixture.hpp"

// The shortcut lists of the automation group: recording, capture, cancel, removal and the limit of four, over the
// simulated desktop's hot keys.

namespace lumora::test {
namespace {

using M = ShortcutModifier;
using K = ShortcutKey;
using Target = AutomationSettingsModel::ShortcutTarget;

// A code names the physical key, whatever character it types, and accompanies the character in
// each simulated press. S is written directly as 1 where it is needed.
constexpr std::uint16_t keyCodeA = 0;
constexpr std::uint16_t keyCodeD = 2;
constexpr std::uint16_t keyCodeC = 8;

// The same modifiers go into the press and into its physical key, so the two halves cannot
// disagree.
ui::KeyPress chord(std::string key, std::uint16_t code, ui::KeyModifiers held)
{
    return ui::KeyPress(std::move(key), held, ui::PhysicalKey { code, held });
}
// The last two flags are Control and Option: sent with A they are shown as ⌃⌥A. The first flag is
// Command, used alone further down for ⌘A.
ui::KeyModifiers const controlOption { false, false, true, true };
ui::KeyModifiers const none {};

class ComboLists : public SettingsModelTest {
protected:
    ui::Inspector& automation() { return show(ui::View(SettingsAutomationSection {}).id("section")); }
    ui::NodeRef list(std::string const& id) { return inspector->byId("shortcuts-" + id); }
    // The combinations a list shows, as their texts.
    std::vector<std::string> shown(std::string const& id)
    {
        // The combinations are read from the labels of their removal buttons: "Retirer la
        // combinaison ⌃⌥C" gives "⌃⌥C". All lists use the same wording, so the identity prefix
        // keeps the search inside one of them.
        std::vector<std::string> names;
        auto const prefix = list(id).identity();
        for (auto const& removal : inspector->all([&](ui::Node const& n) {
                 return n.identity.starts_with(prefix) && n.kind == ui::NodeKind::button && n.accessibility.label
                     && n.accessibility.label->starts_with("Retirer la combinaison ");
             }))
            names.push_back(removal.accessibility().label->substr(std::string("Retirer la combinaison ").size()));
        return names;
    }
    // The result is dereferenced without a check, so the list must be one that still shows its add
    // button.
    ui::NodeRef recorder(std::string const& id)
    {
        auto const prefix = list(id).identity();
        return *inspector->first([&](ui::Node const& n) {
            return n.identity.starts_with(prefix) && n.kind == ui::NodeKind::button && n.accessibility.label
                && n.accessibility.label->starts_with("Ajouter une combinaison — ");
        });
    }
    // The button is looked up again for each recording, because the capture before it changed the
    // list. The press has to come first, since it starts the recording that receives the key.
    void record(std::string const& id, ui::KeyPress const& key)
    {
        recorder(id).press();
        inspector->sendKey(key);
    }
    // An action unknown to the manager and an action with no shortcuts both come back as an empty
    // list, so a suspended action looks here like one that has none.
    std::vector<GlobalShortcut> registered(GlobalShortcutAction action)
    {
        return manager.actionShortcuts(action).value_or(std::vector<GlobalShortcut> {});
    }
};

TEST_F(ComboLists, AFreshGroupShowsTheStoredListsWithTheirLabelsAndTheNote)
{
    auto& ui = automation();
    // The lists start from the default shortcuts, one for each action tested here. The other tests
    // count from that single entry.
    EXPECT_EQ(shown("copyLastTranscript"), (std::vector<std::string> { "⌃⌥C" }));
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "shortcuts-dictateToSlack"; }))
        << "not in this group";
    EXPECT_TRUE(ui.hasText("Raccourci pour recoller la dernière dictée"));
    EXPECT_TRUE(ui.hasText("Les raccourcis sont enregistrés auprès du bureau et restent actifs hors d’Orvalin."));
    EXPECT_EQ(recorder("openScratchpad").accessibility().label,
        "Ajouter une combinaison — Raccourci pour ouvrir le brouillon");
}

TEST_F(ComboLists, ACaptureIsAddedRegisteredAndSavedAndTheFourthReplacesTheField)
{
    automation();
    // The list already holds ⌃⌥S, so this capture is its second entry and both must be registered.
    record("openScratchpad", chord("a", keyCodeA, controlOption));
    EXPECT_EQ(shown("openScratchpad"), (std::vector<std::string> { "⌃⌥S", "⌃⌥A" }));
    EXPECT_EQ(registered(GlobalShortcutAction::openScratchpad).size(), 2u);
    record("openScratchpad", chord("d", keyCodeD, controlOption));
    // With three combinations there is still room, so the note about the limit must not be there
    // yet.
    EXPECT_FALSE(inspector->hasText("Quatre combinaisons maximum."));
    // The key A is already used with Control and Option. With Command alone it is a different
    // combination, so it is accepted as the fourth.
    record("openScratchpad", chord("a", keyCodeA, { true, false, false, false }));
    EXPECT_EQ(shown("openScratchpad"), (std::vector<std::string> { "⌃⌥S", "⌃⌥A", "⌃⌥D", "⌘A" }));
    EXPECT_TRUE(inspector->hasText("Quatre combinaisons maximum."));

    // Removing one brings the list back to three: the note goes away, the others keep their order
    // and only three hot keys stay registered.
    inspector->byLabel("Retirer la combinaison ⌃⌥A").press();
    EXPECT_EQ(shown("openScratchpad"), (std::vector<std::string> { "⌃⌥S", "⌃⌥D", "⌘A" }));
    EXPECT_FALSE(inspector->hasText("Quatre combinaisons maximum."));
    EXPECT_EQ(registered(GlobalShortcutAction::openScratchpad).size(), 3u);
}

TEST_F(ComboLists, RefusalsKeepTheStoredListAndANewRecordingClearsTheError)
{
    automation();
    struct Case {
        char const* name;
        ui::KeyPress key;
        std::string error; // empty: no error
    };
    // The two refusals differ in what they tell: a combination that belongs to another action
    // gives an error, while one already in this list is dropped silently. The stored list stays
    // the same in both cases.
    for (auto const& c : {
             Case { "bound to another action", chord("c", keyCodeC, controlOption),
                 "Cette combinaison est déjà liée à une autre action de Orvalin." },
             Case { "already in the list", chord("s", 1, controlOption), "" },
         }) {
        record("openScratchpad", c.key);
        EXPECT_EQ(shown("openScratchpad"), (std::vector<std::string> { "⌃⌥S" })) << c.name;
        // The hot key was taken off when the recording began, so a refusal has to put it back and
        // not merely leave the list alone.
        EXPECT_EQ(registered(GlobalShortcutAction::openScratchpad).size(), 1u) << c.name << ": registered again";
        if (c.error.empty()) {
            EXPECT_FALSE(inspector->exists([](ui::Node const& n) {
                return n.accessibility.label && n.accessibility.label->starts_with("Erreur de raccourci");
            })) << c.name;
        } else {
            EXPECT_EQ(inspector->byLabel("Erreur de raccourci : " + c.error).text(), c.error) << c.name;
            recorder("openScratchpad").press();
            EXPECT_TRUE(inspector->hasText(
                "Les raccourcis sont enregistrés auprès du bureau et restent actifs hors d’Orvalin."))
                << c.name << ": a new recording clears the error";
            EXPECT_TRUE(registered(GlobalShortcutAction::openScratchpad).empty()) << "suspended while recording";
            // Ends the recording started above. Without it the next row would begin with a
            // recording still under way.
            inspector->sendKey(ui::kEscape);
            EXPECT_EQ(registered(GlobalShortcutAction::openScratchpad).size(), 1u) << "a cancel registers it again";
        }
    }
}

TEST_F(ComboLists, RemovingTheLastLeavesTheActionWithoutAShortcut)
{
    automation();
    inspector->byLabel("Retirer la combinaison ⌃⌥K").press();
    // An emptied list stays empty, and the default ⌃⌥K is not put back in its place.
    EXPECT_EQ(shown("voiceCommand"), std::vector<std::string> {});
    EXPECT_TRUE(registered(GlobalShortcutAction::voiceCommand).empty());
    EXPECT_TRUE(recorder("voiceCommand").enabled());
}

TEST_F(ComboLists, ARecordingThatLeavesTheScreenGivesTheHotKeysBack)
{
    // A tab change, a search that hides the group, and the window closing with the recording under way.
    for (auto const leave : { "tab", "search", "window" }) {
        // Each turn shows a new page, because the turn before may have left another tab open, a
        // query in the field or a recording cut short.
        auto& ui = show(ui::View(ProductPages::Settings { "" }));
        ui.byId("settings-tab-tile-automation").press();
        recorder("copyLastTranscript").press();
        ASSERT_TRUE(registered(GlobalShortcutAction::copyLastTranscript).empty()) << leave;
        if (std::string(leave) == "tab") {
            ui.byId("settings-tab-tile-general").press();
            // Nothing after this point looks at the page, so the update is asked for directly to
            // take the list off the screen.
            graph->update();
        } else if (std::string(leave) == "search") {
            ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::textField; })->type("micro");
            graph->update();
        } else {
            // Destroying the graph stands for the window closing, with no key or press to end the
            // recording first.
            inspector.reset();
            graph.reset();
        }
        // The whole list is compared, not just its size, to show that the very combination
        // suspended by the recording came back.
        EXPECT_EQ(registered(GlobalShortcutAction::copyLastTranscript),
            (std::vector<GlobalShortcut> { { { M::control, M::option }, K::c } }))
            << leave;
    }
}

TEST_F(ComboLists, StoredListsOfAnotherTypeOrOverFourShowWhatCanBeRegistered)
{
    // A plain string is stored where a list of shortcuts is expected. Loading must not fail on it
    // and gives the default dictation shortcut, checked at the end.
    peers.defaults.set("lumora.global-shortcut", DefaultsValue(std::string("⌃⌥W")));
    // Six entries are stored: A twice, then B, D, E and F. Dropping the repeat leaves five and the
    // limit keeps the first four, A, B, D and E. Cutting to four before dropping the repeat would
    // leave only three.
    std::string const six = R"([{"modifiers":["command"],"key":"a"},{"modifiers":["command"],"key":"a"},)"
                            R"({"modifiers":["command"],"key":"b"},{"modifiers":["command"],"key":"d"},)"
                            R"({"modifiers":["command"],"key":"e"},{"modifiers":["command"],"key":"f"}])";
    peers.defaults.set(ActionShortcutPreferences::key(GlobalShortcutAction::openScratchpad),
        DefaultsValue(DefaultsValue::Data(six.begin(), six.end())));
    // The section is shown only after both values are stored, so it starts from them and not from
    // the defaults.
    automation();
    EXPECT_EQ(shown("openScratchpad"), (std::vector<std::string> { "⌘A", "⌘B", "⌘D", "⌘E" }));
    EXPECT_EQ(registered(GlobalShortcutAction::openScratchpad).size(), 4u);
    EXPECT_TRUE(inspector->hasText("Quatre combinaisons maximum."));
    EXPECT_EQ(ShortcutPreferences { peers.defaults }.loadDictationShortcuts(),
        (std::vector<GlobalShortcut> { GlobalShortcut::defaultDictation() }));
}

} // namespace
} // namespace lumora::test
