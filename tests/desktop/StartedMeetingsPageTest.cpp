// The meetings page of the program as shipped, started by scripts/start-lumora over this build on the private
// desktop with a private home, worked in headless Chromium: a meeting recorded from the sheet, stored and found.
#include "desktop/DesktopSession.hpp"
#include "support/ChildProcess.hpp"
#include "support/NewcomerFirstRun.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

std::string buttonTitled(std::string const& title)
{
    return "[...document.querySelectorAll('button,[role=button]')].find(e => e.innerText.trim() === "
        + nlohmann::json(title).dump() + ")";
}

TEST(StartedMeetingsPage, AMeetingRecordedFromTheSheetIsListedAndFoundWithoutItsAccent)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    auto& session = DesktopSession::shared();
    TemporaryFolder home;
    TemporaryFolder temporary;
    std::map<std::string, std::string> const environment { { "HOME", home.path().string() }, { "XDG_DATA_HOME", "" },
        { "XDG_CONFIG_HOME", "" }, { "XDG_RUNTIME_DIR", "" }, { "TMPDIR", temporary.path().string() },
        { "DISPLAY", session.display() }, { "DBUS_SESSION_BUS_ADDRESS", session.busAddress() },
        { "PULSE_SERVER", session.pulseServer() }, { "LUMORA_NO_BROWSER", "1" },
        { "PATH", std::getenv("PATH") ? std::getenv("PATH") : "" } };
    ChildProcess script({ { "/bin/bash", (sourceTree() / "scripts" / "start-lumora").string(), LUMORA_BUILD_FOLDER },
        environment, false, true, 2, false });
    auto const address = script.readLine(120s);
    ASSERT_TRUE(address) << "no page address";
    TemporaryFolder profile { "lumora-browser" };
    auto page = openMainWindow(*chromium, profile.path(), *address);
    walkFirstRunSigningUp(*page, "ines.roux@exemple.fr", "un mot de passe solide");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto const text = [&] { return page->evaluate("document.body.innerText").dump(); };

    page->clickOn(buttonTitled("Réunions"), "the sidebar's meetings");
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Aucune réunion')")) << text();
    page->clickOn(buttonTitled("Nouvelle réunion"), "the header's new meeting");
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Participants informés : 0')")) << text();
    page->clickAt("[data-id*='#meetings-sheet-title']");
    page->type("Réunion budget");
    // The microphone alone, two steps up from the microphone with system audio; the first basis.
    page->evaluate("lumora.node(\"select[data-id*='#meetings-sheet-source']\").focus()");
    page->pressKey("ArrowUp", 38);
    page->pressKey("ArrowUp", 38);
    page->evaluate("lumora.node(\"select[data-id*='#meetings-sheet-basis']\").focus()");
    page->pressKey("ArrowDown", 40);
    page->clickAt("[data-id*='#increment']");
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Participants informés : 1')")) << text();
    ASSERT_TRUE(page->waitFor("!document.body.innerText.includes('Indiquez la base du consentement')")) << text();
    page->clickAt("[data-id*='#meetings-sheet-start']");

    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Enregistrement en cours')", 60s)) << text();
    EXPECT_TRUE(page->waitFor("!document.body.innerText.includes('Participants informés')")) << "closed at once";
    page->clickAt("[data-id*='#meetings-capture-stop']");
    ASSERT_TRUE(page->waitFor("!document.body.innerText.includes('Enregistrement en cours') && "
                              "!document.body.innerText.includes('Transcription et enregistrement')",
        120s))
        << text();
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('1 réunion(s)') && "
                              "document.body.innerText.includes('Réunion budget')"))
        << text();

    page->clickAt("input[aria-label='Rechercher dans les réunions']");
    page->type("reunion");
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes('1 réunion(s)')")) << text();
    page->type("zz");
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes('Aucun résultat')")) << text();

    ::kill(script.pid(), SIGTERM);
    EXPECT_TRUE(script.wait(120s));
}

} // namespace
} // namespace lumora::test
