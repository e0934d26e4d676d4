/*
 * Drives the Transforms page through a browser and checks each result on both sides, in the page's
 * DOM and in the model behind it. A fixture connects the model to simulated desktop events, a stub
 * backend and its own shortcut manager, then opens the window the browser loads. Input goes in as
 * browser key and mouse events, the page passes it to the model, and the tests read the outcome
 * back. The two sides change at different moments, so most steps wait for a condition before the
 * next input is sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "support/OnMain.hpp"
#include "system/GlobalShortcutManager.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The served main window in headless Chromium with real keys and clicks: the palette opens the Transforms page, the
// source takes typed text, a built-in transform gets the loopback backend's answer and Undo takes it back, the sheet
// creates a transform with a recorded chord, and the page holds its layout at the page area's size-class bounds.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// The source's editing field, whether the identity sits on the field or around it.
constexpr char const* kSource = "textarea[data-id*='#transforms-source'], [data-id*='#transforms-source'] textarea";

// Whether the palette row with this id is on the page but hidden: folded away, disabled and out of the
// accessibility tree.
std::string paletteRowHidden(std::string const& id)
{
    // Builds a JavaScript expression that yields a boolean, so callers can negate it or join it
    // with &&. A row missing from the page gives false, the same as a visible one, so its negation
    // doesn't prove the row exists. The loop climbs from the row's parent because the fold may be
    // any ancestor with zero height and hidden overflow. The id is placed between single quotes as
    // it stands, so it must contain none.
    return "(() => { const row = document.getElementById('" + id
        + "'); if (!row || !row.disabled || !row.closest('[aria-hidden=\"true\"]')) return false;"
          " for (let box = row.parentElement; box; box = box.parentElement)"
          " if (box.getBoundingClientRect().height === 0 && getComputedStyle(box).overflow === 'hidden') return true;"
          " return false; })()";
}

// Supplies the model's services and short forms of the window helpers. The shortcut manager given
// to the model is the one the tests query, so a shortcut registered from the page can be checked
// directly.
class TransformsServedPage : public ServedMainWindow {
protected:
    LumoraModel::Services services() override
    {
        return LumoraModel::Services { peers.defaults, executor, [] { return false; }, AudioPlatform::standard(),
            &pasteboard, nullptr, &shortcuts };
    }
    void prepare() override
    {
        desktop.setApplicationActive(false);
        // The backend knows the session the model signed in with.
        peers.backend.checkTokensWith(
            [this](std::string const& token) { return peers.auth.emailOfAccessToken(token); }, nullptr);
        // The polished text is set up front, which lets a test compare the transcript with this
        // exact string.
        peers.backend.setPolishedText("Texte court.");
    }
    ui::testing::BrowserPage& open(int width, int height)
    {
        // The qualified name reaches the base's open; a plain call with the same arguments would
        // call this method again.
        auto& page = ServedMainWindow::open(width, height);
        // Focus as in a front window, so the page moves it where the application puts it.
        page.browser().call("Emulation.setFocusEmulationEnabled", { { "enabled", true } }, page.session());
        return page;
    }
    template <class F>
    bool eventually(F condition)
    {
        // Conditions passed here read the model directly, while single reads in the tests go
        // through onMain.
        return served.eventually(std::move(condition));
    }
    std::filesystem::path shot(std::string const& name) { return served.shot(name); }
    bool present(ui::testing::BrowserPage& page, std::string const& id)
    {
        return page.waitFor("lumora.node(\"" + byId(id) + "\") !== null");
    }
    // Clicks the element of this id once it shows, brought into view first as a person scrolls to it.
    void click(ui::testing::BrowserPage& page, std::string const& id)
    {
        // A fatal assertion leaves only this helper, and needs it to return void; the calling test
        // carries on after the failure.
        ASSERT_TRUE(present(page, id)) << id;
        page.evaluate("lumora.node(\"" + byId(id) + "\").scrollIntoView({block: 'center'})");
        page.clickAt(byId(id));
    }

    // Order matters: the manager is built from the desktop and the layouts, so they are declared
    // first and destroyed after it.
    events::SimulatedDesktopEvents desktop { executor };
    events::SimulatedKeyboardLayouts layouts { events::SimulatedKeyboardLayouts::Layout::usANSI };
    GlobalShortcutManager shortcuts { desktop, layouts, peers.defaults, executor };
};

TEST_F(TransformsServedPage, ThePaletteOpensThePageAndTheSourceTakesRealKeys)
{
    auto& page = open(1180, 780);
    ASSERT_TRUE(page.waitFor("lumora.node(\"[data-id*='#sidebar-toggle']\") !== null"));
    page.chord("k", "KeyK", 75, 2); // Ctrl+K
    ASSERT_TRUE(eventually([&] { return *model->commandPaletteVisible; }));
    // Typed keys go to whatever has focus, so the search field must hold it before the query is
    // typed.
    EXPECT_TRUE(page.waitFor("document.activeElement && (lumora.identity(document.activeElement.dataset.id) || "
                             "'').includes('#palette-search')"))
        << page.evaluate("document.activeElement ? document.activeElement.outerHTML.slice(0, 300) : 'none'").dump();
    page.type("Transf");
    ASSERT_TRUE(eventually([&] { return *model->commandPaletteVisible; }));
    // The Transforms row needs its own existence check, because a missing row also counts as not
    // hidden. The other row has to stay in the DOM, folded away: removing it outright would fail
    // this wait.
    EXPECT_TRUE(page.waitFor("document.getElementById('section.transforms') !== null"
                             " && !document.getElementById('section.transforms').disabled && "
        + paletteRowHidden("section.transcribeFile") + " && !" + paletteRowHidden("section.transforms")));
    // One step down and one back up: Enter must still open Transforms after both.
    page.pressKey("ArrowDown", 40);
    page.pressKey("ArrowUp", 38);
    page.pressKey("Enter", 13, 0, "\r");
    // The streamed operands are evaluated only when the assertion fails, so a passing run makes
    // none of these extra calls.
    ASSERT_TRUE(eventually([&] { return *model->selectedSection == Section::transforms; }))
        << onMain(executor, [&] { return std::string(rawValue(*model->selectedSection)); }) << " "
        << page.evaluate("document.activeElement ? document.activeElement.outerHTML.slice(0, 400) : 'none'").dump();
    ASSERT_TRUE(page.waitFor("document.getElementById('page-transforms') !== null"));
    EXPECT_TRUE(eventually([&] { return !*model->commandPaletteVisible; }));

    page.clickAt(kSource);
    page.type("Un texte bien trop long.");
    // Full equality also shows that the transcript held no other text before the typing.
    ASSERT_TRUE(eventually([&] { return *model->dictation().transcript == "Un texte bien trop long."; }));
}

TEST_F(TransformsServedPage, ConciseShowsTheAnswerAndItsDiffAndUndoRestoresTheText)
{
    std::string const source = "Un texte bien trop long pour ce qu’il dit.";
    onMain(executor, [&] {
        model->selectSection(Section::transforms);
        model->dictation().transcript = source;
    });
    auto& page = open(1180, 780);
    click(page, "builtin-concise");
    ASSERT_TRUE(eventually([&] { return model->insertion().transformationPreview->has_value(); }))
        << onMain(executor, [&] { return model->operationMessage->value_or(""); });
    // The preview doesn't hold the answer back for approval: by the time it exists, the transcript
    // already has the new text.
    EXPECT_EQ(onMain(executor, [&] { return *model->dictation().transcript; }), "Texte court.");
    // Fatal, since front() below is undefined on an empty list. The exact count also shows that
    // one click sent one request.
    ASSERT_EQ(requestsTo(peers.backend, "/api/polish").size(), 1u);
    EXPECT_NE(requestsTo(peers.backend, "/api/polish").front().body.find("concise"), std::string::npos);
    ASSERT_TRUE(present(page, "panel-result"));
    // The selector's single quotes let it sit inside a double-quoted script string, and both its
    // alternatives match the textarea itself, which has the value.
    EXPECT_TRUE(page.waitFor("lumora.node(\"" + std::string(kSource) + "\").value === 'Texte court.'"))
        << "the source shows the result";
    // The pair is removed, then added. "long" occurs only in the source and "court" only in the
    // answer, so both counts must be above zero.
    auto const counts = onMain(executor, [&] { return model->insertion().transformationPreviewChangeCounts(); });
    EXPECT_GT(counts.first, 0) << "words removed";
    EXPECT_GT(counts.second, 0) << "words added";

    click(page, "result-undo");
    ASSERT_TRUE(eventually([&] { return *model->dictation().transcript == source; }));
    // Read without waiting: the preview must be gone by the time the restored text is seen.
    EXPECT_FALSE(onMain(executor, [&] { return model->insertion().transformationPreview->has_value(); }));
    EXPECT_TRUE(page.waitFor("lumora.node(\"" + byId("panel-result") + "\") === null"));
}

TEST_F(TransformsServedPage, TheSheetCreatesATransformWithARecordedChord)
{
    onMain(executor, [&] { model->selectSection(Section::transforms); });
    auto& page = open(1180, 780);
    ASSERT_TRUE(present(page, "custom-create"));
    page.clickAt("[data-id*='#custom-create']");
    ASSERT_TRUE(present(page, "sheet-name"));
    page.clickAt("[data-id*='#sheet-name']");
    page.type("Bref");
    page.clickAt("textarea[data-id*='#sheet-instruction'], [data-id*='#sheet-instruction'] textarea");
    page.type("Sois bref.");
    page.clickAt("[data-id*='#sheet-recorder']");
    // The last argument is a bit mask, 1 for Alt and 8 for Shift, giving 9. Alt has to arrive in
    // the model as the option modifier.
    page.chord("j", "KeyJ", 74, 1 | 8); // Alt+Shift+J: ⌥⇧J
    // The remove button signals that the chord was taken, so Create is clicked only after it
    // shows.
    ASSERT_TRUE(present(page, "sheet-remove-shortcut"));
    page.clickAt("[data-id*='#sheet-create']");
    ASSERT_TRUE(eventually([&] { return model->library().customTransforms->size() == 1; }));
    // The lambda returns a copy, so the checks below don't touch the model's list.
    auto const created = onMain(executor, [&] { return model->library().customTransforms->front(); });
    EXPECT_EQ(created.name, "Bref") << onMain(executor, [&] { return model->operationMessage->value_or(""); });
    EXPECT_EQ(created.instruction, "Sois bref.");
    GlobalShortcut const chord { { ShortcutModifier::option, ShortcutModifier::shift }, ShortcutKey::j };
    EXPECT_EQ(created.shortcut, chord) << onMain(executor, [&] { return model->operationMessage->value_or(""); });
    EXPECT_EQ(onMain(executor, [&] { return shortcuts.transformShortcut(created.id); }), chord)
        << "registered as a hot key of the desktop";
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('⌥⇧J')"));
}

TEST_F(TransformsServedPage, ThePageHoldsItsLayoutAtThePageAreaBounds)
{
    onMain(executor, [&] {
        model->selectSection(Section::transforms);
        model->dictation().transcript = std::string("Un texte à transformer, assez long pour remplir une ligne.");
        model->library().customTransforms
            = std::vector<CustomTransform> { { UUID::random(), "Formel", "Rends le ton formel.", std::nullopt } };
    });
    struct Case {
        char const* name;
        int width; // the window's: the page area is this less the sidebar and its divider
    };
    // The cases form two pairs one pixel apart, around 820 and 1100. The window widths are 819 +
    // 69 = 888 and 889, then 1099 + 237 = 1336 and 1337. The allowance for sidebar and divider
    // differs between the pairs, so a change to either width means changing these sums.
    for (Case const& c : {
             Case { "area_819", 819 + 69 },
             Case { "area_820", 820 + 69 },
             Case { "area_1099", 1099 + 237 },
             Case { "area_1100", 1100 + 237 },
         }) {
        auto& page = open(c.width, 800);
        // Confirms the size first, as a window of another width would test the wrong side of a
        // bound.
        ASSERT_TRUE(sized(c.width, 800)) << c.name;
        ASSERT_TRUE(page.waitFor("document.getElementById('page-transforms') !== null")) << c.name;
        ASSERT_TRUE(page.settle()) << c.name << ": the page is laid out for its size";
        // Comparing with an empty list, rather than calling empty(), makes a failure print the
        // problems found.
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << c.name;
        page.screenshot(shot(std::string("transforms-") + c.name));
        // Closes this window so the next case opens a new one at its own size; page is not used
        // after this.
        served.closeAll();
    }
}

} // namespace
} // namespace lumora::test
