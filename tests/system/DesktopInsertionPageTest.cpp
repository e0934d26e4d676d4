/*
 * Follows one dictated word from the model through a simulated paste to what the browser shows.
 * SetUp wires model, application and desktop together while the main loop is still stopped, then
 * starts the loop and opens the page in Chromium. The test acts on the model through onMain and
 * reads the result with page scripts, so a change crosses from the loop to the browser before it
 * is checked. Names such as main, defaults and pasteboard come from ApplicationTestParts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/ApplicationTestParts.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinApp.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "app/OrvalinRootScene.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// The running application with its served page, on a simulated desktop whose editor has the focus: what the model
// inserts shows in the page's desktop, and the pasteboard gets the user's content back without the page showing it.

namespace lumora {
namespace {

// The label joins the name the application is launched with and the number of the field in it, so
// renaming the editor in SetUp breaks this selector.
constexpr char const* insertedEditorField = "[aria-label=\"Éditeur : champ 1\"]";

class DesktopInsertionPage : public ::testing::Test, protected test::ApplicationTestParts {
protected:
    void SetUp() override
    {
        // A skip here leaves app and page null, and gtest still runs TearDown, where resetting an
        // empty pointer does nothing.
        auto chromium = ui::testing::findChromium();
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        model = OrvalinRootScene::buildModel(
            { defaults, main, desktop.trustProvider(), AudioPlatform::standard(), &pasteboard, nullptr },
            applicationSupport());
        app = std::make_unique<OrvalinApp>(main, model, center, metrics, OrvalinApp::Page::served);
        app->attachDesktop(desktop);
        editor = desktop.workspace().launch({ "com.example.editor", "Éditeur" });
        // "Note : " is seven characters long, so { 7, 0 } puts the caret after the last one with
        // nothing selected; pasted text is appended.
        field = desktop.accessibility().addElement(
            editor->processIdentifier(), accessibility::SimulatedElementSpec::textField("Note : ", { 7, 0 }));
        desktop.clickInto(field);
        // This stands for the user's own copy, which the insertion has to give back afterwards.
        pasteboard.setString("avant");
        app->launch();
        main.start();
        page
            = std::make_unique<ui::testing::BrowserPage>(*chromium, profile.path().string(), surfaceAddress("desktop"));
        ASSERT_TRUE(page->ready());
    }
    void TearDown() override
    {
        // The browser closes while the loop can still answer it, and the loop stops before the
        // application is destroyed, so no task runs on an application that is going away.
        page.reset();
        main.stop();
        app.reset();
    }

    std::string surfaceAddress(std::string const& surface) const { return test::surfaceAddress(*app, surface); }
    bool showsText(std::string const& text)
    {
        return page->waitFor("document.getElementById('root').innerText.includes('" + text + "')");
    }

    test::TemporaryFolder profile;
    appkit::SimulatedDesktop desktop { main };
    std::shared_ptr<LumoraModel> model;
    std::unique_ptr<OrvalinApp> app;
    std::shared_ptr<appkit::SimulatedApplication> editor;
    accessibility::Element field;
    std::unique_ptr<ui::testing::BrowserPage> page;
};

TEST_F(DesktopInsertionPage, AnInsertionShowsInTheFieldAndThePasteboardGetsTheUsersContentBack)
{
    // The outcome is read as soon as the call returns, so the callback must have run by then;
    // otherwise the optional is empty and the assertion fails.
    auto const result = test::onMain(main, [this] {
        model->dictation().transcript = std::string("Bonjour");
        std::optional<TextInsertionResult> result;
        model->insertion().insertTranscriptIntoTarget(false, [&result](auto outcome) { result = outcome; });
        return result;
    });
    ASSERT_EQ(result, std::optional(TextInsertionResult::pasted));
    EXPECT_TRUE(
        page->waitFor("document.querySelector('" + std::string(insertedEditorField) + "').value === 'Note : Bonjour'"));

    // The same tab moves to another surface. The previous document also carries a ready mark, so
    // the wait below checks the address as well and cannot be satisfied by the old page.
    page->browser().call("Page.navigate", { { "url", surfaceAddress("pasteboard") } }, page->session());
    ASSERT_TRUE(page->waitFor("location.search.includes('surface=pasteboard') && document.body.dataset.ready"));
    EXPECT_TRUE(page->waitFor("!document.getElementById('root').innerText.includes('Bonjour')"));
    EXPECT_EQ(test::onMain(main, [this] { return pasteboard.string(); }), std::optional<std::string>("avant"))
        << "back once the editor's paste has read the pasteboard";
    // What was given back is the user's own content, not text this process wrote: the page never shows it.
    EXPECT_EQ(page->evaluate("document.getElementById('root').innerText.includes('avant')"), false);
}

} // namespace
} // namespace lumora
