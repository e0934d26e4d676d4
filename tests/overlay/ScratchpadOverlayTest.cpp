/*
 * Tests the scratchpad at two levels: the controller that places and reuses its panel, and the
 * view that edits notes in the model. The panel tests show the model through the controller on a
 * single simulated screen. The view tests skip the controller, put the view in a graph and press
 * or type into its elements by id, then compare the model's text, notes and selection. Both levels
 * share one base fixture, which sets the language to French, so labels are looked up in French.
 */
#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "overlay/ScratchpadOverlay.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/Inspector.hpp"
#include "runtime/Clock.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

// The visible frame starts at y 25 and is 875 high, so it ends with the full frame at 900.
appkit::Screen const scratchpadLaptop { 1, "Écran intégré", { 0, 0, 1440, 900 }, { 0, 25, 1440, 875 } };

struct ScratchpadPanelTest : ::testing::Test {
    ScratchpadPanelTest() { LanguageOverrideBox::shared().setStored("fr"); }
    // The override is shared by the whole process, so it is cleared here to keep French out of
    // other tests.
    ~ScratchpadPanelTest() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    std::shared_ptr<LumoraModel> makeModel()
    {
        LumoraModel::Services services { defaults, main, [] { return false; } };
        services.pasteboard = &pasteboard;
        return std::make_shared<LumoraModel>(services, nullptr, nullptr, LocalUsageStore(defaults), nullptr);
    }

    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    appkit::Pasteboard pasteboard;
    appkit::Screens screens { std::vector<appkit::Screen> { scratchpadLaptop } };
    appkit::WindowRegistry windows;
    // makeModel reads defaults, main and pasteboard, so this member has to stay below them.
    std::shared_ptr<LumoraModel> model = makeModel();
    ScratchpadOverlayController controller { windows, screens, main };
};

TEST_F(ScratchpadPanelTest, TheFirstShowMakesACentredFloatingUtilityPanelWithoutActivating)
{
    controller.show(model);
    auto& panel = *controller.panel();
    EXPECT_EQ(panel.frame().size(), (ui::Size { 620, 440 }));
    // Centred across the screen: (1440 - 620) / 2 = 410.
    EXPECT_EQ(panel.frame().x, (1440 - 620) / 2.0);
    // 27 is 16 + 8 + 2 + 1; the comparison is exact, so an extra style bit fails as well as a
    // missing one.
    EXPECT_EQ(panel.styleMask(), 27U);
    EXPECT_EQ(panel.level, 3);
    EXPECT_EQ(panel.collectionBehavior, 257U);
    EXPECT_FALSE(panel.releasedWhenClosed);
    EXPECT_TRUE(panel.hidesOnDeactivate);
    EXPECT_EQ(panel.title, localizedText("scratchpad.window.title", "fr"));
    EXPECT_TRUE(panel.isOrderedIn());
    EXPECT_TRUE(panel.isKeyWindow());
    // The panel takes the keyboard while the application stays inactive, so the two checks belong
    // together.
    EXPECT_FALSE(windows.isActive());
    EXPECT_FALSE(model->library().scratchpadNotes->empty()) << "showing reconciles the notes first";
    EXPECT_TRUE(model->library().selectedScratchpadNoteID->has_value());
}

TEST_F(ScratchpadPanelTest, AClosedPanelComesBackWhereItWasAndRefusesTinySizes)
{
    controller.show(model);
    // Kept to compare with the panel after the second show, which must be the same object.
    auto* panel = controller.panel();
    panel->userMove({ 30, 60 });
    // Asks for 300 by 200 and gets the minimum of 480 by 320, with the origin left at 30, 60.
    panel->setFrame({ 30, 60, 300, 200 }, true);
    EXPECT_EQ(panel->frame(), (ui::Rect { 30, 60, 480, 320 }));
    panel->close();
    EXPECT_FALSE(panel->isOrderedIn());
    controller.show(model);
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_EQ(panel->frame(), (ui::Rect { 30, 60, 480, 320 })) << "not centred again";
    // Two shows, two content views: the panel is reused but its content is set again each time.
    EXPECT_EQ(panel->contentViewsSet(), 2);
}

struct FloatingViewTest : ScratchpadPanelTest {
    // No controller show happens here, so the note that the view edits has to be made first.
    FloatingViewTest() { model->library().reconcileScratchpadNotes(); }
    // Declared before the inspector, which is built on it.
    ui::ViewGraph graph { ui::View(ScratchpadFloatingView { model }) };
    ui::Inspector ui { graph, { 620, 440 } };
};

TEST_F(FloatingViewTest, TypingEditsTheSelectedNoteAndTheCountFollows)
{
    EXPECT_FALSE(ui.byId("copy").enabled()) << "nothing to copy";
    ui.byId("editor").type("héllo👍🏽");
    EXPECT_EQ(*model->library().scratchpad, "héllo👍🏽");
    auto const selected = **model->library().selectedScratchpadNoteID;
    EXPECT_EQ(model->library().scratchpadNotes->front().id, selected);
    EXPECT_EQ(model->library().scratchpadNotes->front().text, "héllo👍🏽");
    // Counts characters as a reader sees them: five letters plus the thumb with its skin tone make
    // 6, where UTF-16 units would give 9.
    EXPECT_NE(ui.byId("count").text().find('6'), std::string::npos) << ui.byId("count").text();

    ui.byId("copy").press();
    EXPECT_EQ(pasteboard.string(), "héllo👍🏽");

    ui.byId("title").type("Courses");
    EXPECT_EQ(model->library().scratchpadNotes->front().title, "Courses");
}

TEST_F(FloatingViewTest, EachControlCallsItsModelOperation)
{
    ui.byId("editor").type("premier");
    ui.byId("saveVersion").press();
    EXPECT_EQ(model->library().scratchpadNotes->front().versions.size(), 1U);

    auto const first = **model->library().selectedScratchpadNoteID;
    ui.byId("newNote").press();
    ASSERT_EQ(model->library().scratchpadNotes->size(), 2U);
    EXPECT_NE(**model->library().selectedScratchpadNoteID, first);
    // The new note starts empty; the text of the first one stays in its own entry.
    EXPECT_EQ(*model->library().scratchpad, "");

    // A note's row has the note's UUID as its id; pressing it selects the note and loads its text
    // back into the editor.
    ui.byId(first.uuidString()).press();
    EXPECT_EQ(**model->library().selectedScratchpadNoteID, first);
    EXPECT_EQ(*model->library().scratchpad, "premier");
}

TEST_F(FloatingViewTest, DeletingAsksFirstAndTheLastNoteLeavesAFreshOne)
{
    ui.byId("editor").type("à garder ?");
    ui.byId("deleteNote").press();
    EXPECT_EQ(model->library().scratchpadNotes->size(), 1U) << "pressing only asks";
    ui.byText(localizedText("action.button.cancel", "fr")).press();
    EXPECT_EQ(*model->library().scratchpad, "à garder ?");

    ui.byId("deleteNote").press();
    // Confirms the deletion. The count stays 1 because an empty note replaces the last one, so the
    // text is what shows that the old note went.
    ui.byText("Supprimer").press();
    ASSERT_EQ(model->library().scratchpadNotes->size(), 1U);
    EXPECT_EQ(model->library().scratchpadNotes->front().text, "");
    EXPECT_EQ(*model->library().scratchpad, "");
}

TEST_F(FloatingViewTest, TheAppearanceModeChoosesTheBackground)
{
    // Reads the root again at each call, so it sees the current appearance mode. It returns the
    // fill of the first decoration, or clear if the root has none.
    auto background = [&] {
        auto const& root = ui.root();
        for (auto const& m : root.modifiers) {
            if (auto deco = std::get_if<ui::Decoration<ui::NodePtr>>(&m)) {
                return std::get<ui::Color>(deco->content->fill.value);
            }
        }
        return ui::Color::clear();
    };
    model->appearanceMode = AppearanceMode::dark;
    EXPECT_EQ(background(), designWindowBackground.dark);
    model->appearanceMode = AppearanceMode::light;
    EXPECT_EQ(background(), designWindowBackground.light);
}

} // namespace
} // namespace lumora
