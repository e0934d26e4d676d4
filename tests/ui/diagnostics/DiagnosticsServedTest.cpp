#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/LumoraModel.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "support/OnMain.hpp"
#include "ui/diagnostics/EditorDesktop.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The served main window of a signed-in model in headless Chromium, its diagnostics section worked with real clicks:
// the microphone granted from the system's thread, the backend's services refreshed, an insertion test into the
// simulated desktop's editor confirmed after 3 s of the manual clock, the report copied, and the layout held at the
// page area's size-class bounds.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using permissions::AuthorizationStatus;

class DiagnosticsServedPage : public ServedMainWindow {
protected:
    LumoraModel::Services services() override
    {
        return LumoraModel::Services { peers.defaults, executor, [] { return true; }, AudioPlatform::standard(),
            &pasteboard };
    }
    void prepare() override
    {
        editorDesktop.attach(*model);
        model->selectSection(Section::diagnostics);
    }
    void TearDown() override
    {
        ServedMainWindow::TearDown();
        editorDesktop.desktop.keyboard().detachPasteboard();
    }
    template <class F>
    bool eventually(F condition)
    {
        return served.eventually(std::move(condition));
    }
    static bool present(ui::testing::BrowserPage& page, std::string const& id)
    {
        return page.waitFor("lumora.node(\"" + byId(id) + "\") !== null");
    }
    // The text of the element the page names by this accessibility identifier.
    static std::string shownText(std::string const& id)
    {
        return "((document.getElementById(" + nlohmann::json(id).dump() + ") || {}).innerText || '')";
    }
    static std::string textOf(ui::testing::BrowserPage& page, std::string const& id)
    {
        auto const text = page.evaluate(shownText(id));
        return text.is_string() ? text.get<std::string>() : std::string();
    }
    static bool shows(ui::testing::BrowserPage& page, std::string const& id, std::string const& text)
    {
        return page.waitFor(shownText(id) + ".includes(" + nlohmann::json(text).dump() + ")");
    }
    static void click(ui::testing::BrowserPage& page, std::string const& id)
    {
        ASSERT_TRUE(present(page, id)) << id;
        page.evaluate("lumora.node(\"" + byId(id) + "\").scrollIntoView({block: 'center'})");
        page.clickAt(byId(id));
    }
    // The button titled `title` in the open dialog, clicked at its centre.
    static void clickInDialog(ui::testing::BrowserPage& page, std::string const& title)
    {
        auto const find = "[...lumora.nodes('[role=dialog] button')].find(b => b.innerText.trim() === "
            + nlohmann::json(title).dump() + ")";
        ASSERT_TRUE(page.waitFor(find + " !== undefined")) << title;
        page.clickOn(find, title);
    }
    // Moves the manual clock the main loop waits on, and wakes the loop to see it.
    void advance(std::chrono::nanoseconds step)
    {
        clock.advance(step);
        executor.post([] {});
    }

    EditorDesktop editorDesktop { executor, pasteboard };
};

TEST_F(DiagnosticsServedPage, APersonGrantsTheMicrophoneRefreshesTheServicesTestsAnInsertionAndCopiesTheReport)
{
    auto& page = open(1180, 780);
    ASSERT_TRUE(page.waitFor("document.getElementById('page-diagnostics') !== null"));
    ASSERT_TRUE(shows(page, "readiness-detail", "autorisez le micro")) << textOf(page, "readiness-detail");
    ASSERT_TRUE(shows(page, "application-row-1", "Non autorisé"));

    // The microphone: a real click, and the system's answer from a thread of its own.
    click(page, "permission-microphone");
    ASSERT_TRUE(eventually([&] { return system->pendingRequests() == 1; }));
    std::thread([this] { system->answerRequests(true); }).join();
    EXPECT_TRUE(shows(page, "application-row-1", "Autorisé")) << textOf(page, "application-row-1");
    EXPECT_TRUE(page.waitFor("!" + shownText("readiness-detail") + ".includes('autorisez le micro')"))
        << textOf(page, "readiness-detail");
    EXPECT_TRUE(onMain(executor, [&] { return *model->onboarding().microphoneGranted; }));

    // The services: the peer's answer after a refresh.
    ASSERT_TRUE(shows(page, "panel-services", "Notarisé"));
    peers.backend.setHealth(200,
        R"({"status":"ok","services":{"openai":true,"supabase":true,"database_schema":true,)"
        R"("durable_rate_limit":true,"asr_model_manifest":true,"asr_runtime_notarized":false}})");
    click(page, "diagnostics-refresh");
    EXPECT_TRUE(shows(page, "panel-services", "Notarisation requise")) << textOf(page, "panel-services");

    // The insertion test: confirmed, the editor brought forward, 3 s on the manual clock, the answer.
    click(page, "insertion-start");
    clickInDialog(page, "Lancer");
    ASSERT_TRUE(shows(page, "insertion-status", "3 secondes"));
    // The countdown's task starts with the render that showed it: two turns of the main loop later it waits.
    onMain(executor, [] {});
    onMain(executor, [] {});
    ASSERT_TRUE(onMain(executor, [&] { return editorDesktop.bringEditorForward(); }));
    advance(3s);
    EXPECT_TRUE(eventually([&] { return editorDesktop.fieldText() == "Test d’insertion Orvalin"; }));
    ASSERT_TRUE(shows(page, "insertion-question", "Éditeur")) << textOf(page, "panel-insertion-tests");
    click(page, "insertion-answer-yes");
    ASSERT_TRUE(eventually([&] { return model->insertion().insertionDiagnostics->size() == 1; }));
    auto const stored = onMain(executor, [&] { return model->insertion().insertionDiagnostics->front(); });
    EXPECT_EQ(stored.result, InsertionDiagnosticResult::confirmedInserted);
    EXPECT_EQ(stored.application, (FocusedApplication { "Éditeur", "com.example.editor" }));
    EXPECT_TRUE(shows(page, "result-" + stored.id.uuidString(), "Confirmée, "))
        << textOf(page, "panel-insertion-tests");
    EXPECT_TRUE(shows(page, "tested-bundle-com.example.editor", "Éditeur")) << textOf(page, "panel-capability");
    EXPECT_TRUE(shows(page, "capability-row-3", "Confirmée dans Éditeur"));
    EXPECT_EQ(savedLibrary()["insertionDiagnostics"].size(), 1u) << "kept with the library";

    // The report, redacted, on the pasteboard.
    click(page, "diagnostics-copy-report");
    ASSERT_TRUE(eventually([&] {
        auto const text = pasteboard.string();
        return text && text->find("Orvalin — diagnostic") != std::string::npos;
    }));
    auto const report = *onMain(executor, [&] { return pasteboard.string(); });
    EXPECT_NE(report.find("Microphone"), std::string::npos) << report;
    EXPECT_EQ(report.find("ana@orvalin.test"), std::string::npos) << report;
}

TEST_F(DiagnosticsServedPage, ThePageHoldsItsLayoutAtThePageAreaBounds)
{
    onMain(executor, [&] {
        std::vector<InsertionDiagnostic> results;
        for (int index = 0; index < 12; ++index) {
            results.push_back({ UUID::random(),
                { "Application au nom assez long n° " + std::to_string(index), "com.example." + std::to_string(index) },
                clock.now() - std::chrono::minutes(index), InsertionDiagnosticResult::notInserted });
        }
        model->insertion().insertionDiagnostics = results;
    });
    struct Case {
        char const* name;
        int width; // the window's: the page area is this less the sidebar and its divider
    };
    for (Case const& c : {
             Case { "area_819", 819 + 69 },
             Case { "area_820", 820 + 69 },
             Case { "area_1099", 1099 + 237 },
             Case { "area_1100", 1100 + 237 },
         }) {
        auto& page = open(c.width, 800);
        ASSERT_TRUE(sized(c.width, 800)) << c.name;
        ASSERT_TRUE(page.waitFor("document.getElementById('page-diagnostics') !== null")) << c.name;
        ASSERT_TRUE(shows(page, "panel-services", "API Orvalin")) << c.name;
        ASSERT_TRUE(page.settle()) << c.name << ": the page is laid out for its size";
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << c.name;
        page.screenshot(served.shot(std::string("diagnostics-") + c.name));
        served.closeAll();
    }
}

} // namespace
} // namespace lumora::test
