/*
 * Runs custom transforms and writing samples through a model with a library store on disk and a
 * shortcut manager on a simulated desktop. Changes enter through model->insertion(), show up in
 * the lists of model->library(), and leave their outcome in operationMessage. A shortcut lives in
 * two places, the transform in the list and the hot key held by the manager. The tests read the
 * first from the list and probe the second with press(), which sends key events and returns the
 * ids the manager reported.
 */
#include <gtest/gtest.h>

#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "system/GlobalShortcutError.hpp"
#include "system/GlobalShortcutManager.hpp"

namespace lumora::test {
namespace {

using M = ShortcutModifier;
using K = ShortcutKey;

// These are the two combinations press() sends, so a test that used another key would see nothing
// fire.
GlobalShortcut const commandD { { M::command }, K::d };
GlobalShortcut const commandA { { M::command }, K::a };

// Counts pieces, not bytes: repeated("é", 100) is 100 characters but 200 bytes in UTF-8.
std::string repeated(std::string const& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Every word is followed by a space, the last one too, so words(2) is "mot mot ". The trimming
// check below relies on that last space.
std::string words(std::size_t count) { return repeated("mot ", count); }

class CustomTransformsTest : public LibraryModelFixture {
protected:
    CustomTransformsTest()
    {
        // Puts the application in the background, where a global hot key has to work.
        desktop.setApplicationActive(false);
        // The callback just records the id, so a press shows which hot key is registered without
        // running a transform.
        shortcuts.onTransformShortcut = [this](UUID const& id) { fired.push_back(id); };
        // Passing &shortcuts among the services is what lets an edit in the model register or
        // remove a hot key on the simulated desktop.
        model = std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults_, executor_, trustProvider_, AudioPlatform::standard(),
                &appkit::Pasteboard::general(), nullptr, &shortcuts },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora")), nullptr,
            LocalUsageStore(defaults_), nullptr);
        model->library().loadLibrary();
    }

    // Keeps the order of the list, so comparing the result also checks the sorting.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (auto const& transform : *model->library().customTransforms) {
            found.push_back(transform.name);
        }
        return found;
    }

    // Presses command-D and command-A; the transforms whose hot key fired.
    std::vector<UUID> press()
    {
        fired.clear();
        // Codes 2 and 0 are the D and A keys on the US ANSI layout. Both are pressed on every
        // call, so a hot key that should have gone shows up as an extra id. Each key is released
        // before the next goes down, which keeps the two presses separate.
        for (events::KeyCode code : { 2, 0 }) {
            desktop.keyDown(code, events::commandFlag);
            desktop.keyUp(code, events::commandFlag);
        }
        // The hot key reports come through the executor, so it is drained before the list is read.
        executor_.runUntilIdle();
        return fired;
    }

    // The model gives a transform its id when it is added, so tests look it up by name; with
    // duplicate names the first in the list wins. An unknown name records a failure and returns a
    // default id, and the test goes on.
    UUID idOf(std::string const& name) const
    {
        for (auto const& transform : *model->library().customTransforms) {
            if (transform.name == name) {
                return transform.id;
            }
        }
        ADD_FAILURE() << name;
        return {};
    }

    // The manager is built on the desktop and the layouts, and the model holds a pointer to the
    // manager. Reverse destruction takes the model down first, so this order must be kept.
    events::SimulatedDesktopEvents desktop { executor_ };
    events::SimulatedKeyboardLayouts layouts { events::SimulatedKeyboardLayouts::Layout::usANSI };
    GlobalShortcutManager shortcuts { desktop, layouts, defaults_, executor_ };
    std::vector<UUID> fired;
    std::unique_ptr<LumoraModel> model;
};

TEST_F(CustomTransformsTest, NamesAndInstructionsAreCheckedAtTheirLimits)
{
    struct Case {
        char const* name;
        std::string transformName;
        std::string instruction;
        std::string message;
    };
    // The first row sits exactly on both limits and must pass. Its name has 100 characters but 200
    // bytes, so a check that counted bytes would refuse it. The next two rows go over one limit at
    // a time, by a single character, and the blank rows hold nothing but white space.
    Case const cases[] {
        { "100 and 2000 characters", repeated("é", 100), repeated("a", 2000), "Transformation personnalisée ajoutée." },
        { "101 characters", repeated("n", 101), "court", "Le nom ou l’instruction est trop long." },
        { "2001 characters", "Nom", repeated("i", 2001), "Le nom ou l’instruction est trop long." },
        { "blank name", " \n ", "court", "Indiquez un nom et une instruction." },
        { "blank instruction", "Nom", "  ", "Indiquez un nom et une instruction." },
    };
    for (auto const& c : cases) {
        auto const before = model->library().customTransforms->size();
        model->insertion().addCustomTransform(c.transformName, c.instruction, std::nullopt);
        EXPECT_EQ(*model->operationMessage, c.message) << c.name;
        // The French text for success is the one that begins with "Transformation", so the prefix
        // tells whether the list should have grown by one or stayed as it was.
        EXPECT_EQ(model->library().customTransforms->size(), before + (c.message.starts_with("Transformation") ? 1 : 0))
            << c.name;
    }
    // The list is sorted by name and holds just the "é" entry accepted above, so back() finds this
    // one because "Nom" sorts after it.
    model->insertion().addCustomTransform("  Nom  ", "\n instruction \n", std::nullopt);
    EXPECT_EQ(model->library().customTransforms->back().instruction, "instruction") << "stored trimmed";
    EXPECT_NE(readDocument().find("\"instruction\""), std::string::npos) << "saved";
}

TEST_F(CustomTransformsTest, ListIsSortedWithoutRegardToCaseAndStable)
{
    // Added in an order that sorting must change. "Alpha" and "alpha" compare as equal, so the one
    // added first stays in front.
    model->insertion().addCustomTransform("zeta", "i", std::nullopt);
    model->insertion().addCustomTransform("Alpha", "premier", std::nullopt);
    model->insertion().addCustomTransform("alpha", "second", std::nullopt);
    model->insertion().addCustomTransform("Beta", "i", std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string> { "Alpha", "alpha", "Beta", "zeta" }));

    // The renamed entry was last in the list, and it now ties with the two others. A stable sort
    // keeps it behind them, which gives "Alpha", "alpha", "ALPHA".
    model->insertion().updateCustomTransform(idOf("zeta"), "ALPHA", "i", std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string> { "Alpha", "alpha", "ALPHA", "Beta" }));
    EXPECT_EQ(*model->operationMessage, "Transformation personnalisée mise à jour.");
}

TEST_F(CustomTransformsTest, HotKeysFollowAdditionEditDeletionAndSync)
{
    model->insertion().addCustomTransform("Un", "i", commandD);
    auto const one = idOf("Un");
    EXPECT_EQ(press(), (std::vector<UUID> { one }));

    // If command-D were still registered after the change, press() would return the same id twice.
    model->insertion().updateCustomTransform(one, "Un", "i", commandA);
    EXPECT_EQ(press(), (std::vector<UUID> { one })) << "command-A only";
    EXPECT_EQ(model->library().customTransforms->front().shortcut, commandA);

    model->insertion().updateCustomTransform(one, "Un", "i", std::nullopt);
    EXPECT_TRUE(press().empty());

    // "Un" has no shortcut at this point, so an empty press() after the deletion speaks for "Deux"
    // alone. Its id is read beforehand because idOf() could not find it afterwards.
    model->insertion().addCustomTransform("Deux", "i", commandD);
    auto const two = idOf("Deux");
    model->insertion().deleteCustomTransform(two);
    EXPECT_TRUE(press().empty());
    EXPECT_FALSE(shortcuts.transformShortcut(two).has_value());
    EXPECT_EQ(*model->operationMessage, "Transformation personnalisée supprimée.");

    // A transform that lost its shortcut (as after a backup import) and one that gained one.
    shortcuts.setTransformShortcut(commandD, one);
    // The list is edited on a copy and put back whole, without going through addCustomTransform,
    // so the list and the registered hot keys disagree until the sync below.
    auto transforms = *model->library().customTransforms;
    CustomTransform const three { UUID::random(), "Trois", "i", commandA };
    transforms.push_back(three);
    model->library().customTransforms = transforms;
    // Synchronising follows the list in both directions: "Un" has no shortcut there and loses
    // command-D, while "Trois" gains command-A. That leaves one id from the two presses.
    model->insertion().syncCustomTransformHotKeys();
    EXPECT_EQ(press(), (std::vector<UUID> { three.id }));
}

TEST_F(CustomTransformsTest, RefusedShortcutLeavesTheTransformWithoutOne)
{
    desktop.holdElsewhere(2, events::hotKeyCommandMask); // command-D belongs to another application
    // The expected text is taken from the error itself, so the test checks that the conflict is
    // reported, whatever its wording.
    auto const refusal = std::string(GlobalShortcutError(GlobalShortcutError::Kind::conflict).what());

    // A refusal does not cancel the addition: the transform is kept without a shortcut, and the
    // refusal takes the place of the usual success message.
    model->insertion().addCustomTransform("Un", "i", commandD);
    EXPECT_EQ(*model->operationMessage, refusal);
    ASSERT_EQ(model->library().customTransforms->size(), 1u);
    EXPECT_FALSE(model->library().customTransforms->front().shortcut.has_value());

    auto const one = idOf("Un");
    model->insertion().updateCustomTransform(one, "Un", "i", commandA);
    ASSERT_EQ(press(), (std::vector<UUID> { one }));
    // The same holds for an edit. The new name is stored although command-D is refused, and the
    // transform does not fall back on command-A, which it had before.
    model->insertion().updateCustomTransform(one, "Un bis", "j", commandD);
    EXPECT_EQ(*model->operationMessage, refusal);
    EXPECT_EQ(model->library().customTransforms->front().name, "Un bis");
    EXPECT_FALSE(model->library().customTransforms->front().shortcut.has_value());
    EXPECT_TRUE(press().empty()) << "the previous hot key went too";

    // Writes the refused shortcut straight into the list, a state the two calls above would not
    // leave behind.
    auto transforms = *model->library().customTransforms;
    transforms.front().shortcut = commandD;
    model->library().customTransforms = transforms;
    // Cleared so that the refusal left by the edit cannot be mistaken for one raised by the
    // synchronisation.
    model->operationMessage = std::nullopt;
    model->insertion().syncCustomTransformHotKeys();
    EXPECT_FALSE(model->operationMessage->has_value()) << "a refusal during synchronisation is not reported";
    EXPECT_EQ(model->library().customTransforms->front().shortcut, commandD) << "the list is left as it is";
}

TEST_F(CustomTransformsTest, WritingSamplesNeedATitleAnd50To500Words)
{
    struct Case {
        char const* name;
        std::string title;
        std::string text;
        bool accepted;
    };
    // Both word limits are included, so 50 and 500 pass while 49 and 501 do not. The 500-word row
    // also has a title of exactly 100 characters, and a line break in front that must not count as
    // a word. The title rows use 60 words, so the title is the one thing that can fail.
    Case const cases[] {
        { "49 words", "Titre", words(49), false },
        { "50 words", "Titre", words(50), true },
        { "500 words", repeated("t", 100), std::string("\n").append(words(500)), true },
        { "501 words", "Titre", words(501), false },
        { "blank title", "  ", words(60), false },
        { "101-character title", repeated("t", 101), words(60), false },
    };
    for (auto const& c : cases) {
        auto const before = model->library().writingSamples->size();
        model->insertion().addWritingSample(c.title, c.text);
        EXPECT_EQ(model->library().writingSamples->size(), before + (c.accepted ? 1 : 0)) << c.name;
        EXPECT_EQ(*model->operationMessage,
            c.accepted ? "Échantillon d’écriture ajouté." : "Ajoutez un titre et un texte de 50 à 500 mots.")
            << c.name;
    }
    // The last accepted row is the 500-word one, built with a line break in front and a space
    // behind. Removing that space from words(500) gives the text expected after trimming.
    auto trimmed = words(500);
    trimmed.pop_back();
    EXPECT_EQ(model->library().writingSamples->back().text, trimmed) << "trimmed";

    // The table left two samples, so these three bring the list to its maximum of five. The sixth
    // has a valid title and length, which leaves the count as the only reason to refuse it.
    model->insertion().addWritingSample("Trois", words(50));
    model->insertion().addWritingSample("Quatre", words(50));
    model->insertion().addWritingSample("Cinq", words(50));
    ASSERT_EQ(model->library().writingSamples->size(), 5u);
    model->insertion().addWritingSample("Six", words(50));
    EXPECT_EQ(model->library().writingSamples->size(), 5u);
    EXPECT_EQ(*model->operationMessage, "Vous pouvez enregistrer jusqu’à 5 échantillons.");
}

} // namespace
} // namespace lumora::test
