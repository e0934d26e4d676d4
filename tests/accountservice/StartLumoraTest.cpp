#include "account/RunServiceConfiguration.hpp"
#include "support/ChildProcess.hpp"
#include "support/NewcomerFirstRun.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <functional>

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Empty when the file cannot be read: a process listed in /proc may end before its command line is read.
std::string textOfFile(fs::path const& path)
{
    try {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    } catch (std::exception const&) {
        return {};
    }
}

// The processes whose command line names `text` (the run folder of one start).
std::vector<pid_t> processesNaming(std::string const& text)
{
    std::vector<pid_t> found;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto const name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        auto commandLine = textOfFile(entry.path() / "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        if (commandLine.find(text) != std::string::npos && commandLine.find("start-lumora") == std::string::npos) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// scripts/run's start-up path over this build, with a private home and temporary folder and no display.
class StartLumoraTest : public testing::Test {
protected:
    // `ownGroup` starts the script as a terminal starts a command: in a process group of its own, which a Ctrl-C
    // signals as a whole.
    void start(std::vector<std::string> extra = {}, bool ownGroup = false)
    {
        std::vector<std::string> arguments { "/bin/bash", (sourceTree() / "scripts" / "start-lumora").string(),
            LUMORA_BUILD_FOLDER };
        if (ownGroup)
            arguments.insert(arguments.begin(), "setsid");
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        script = std::make_unique<ChildProcess>(ChildProcess::Options { arguments,
            { { "HOME", home.path().string() }, { "XDG_DATA_HOME", "" }, { "XDG_CONFIG_HOME", "" }, { "DISPLAY", "" },
                { "TMPDIR", temporary.path().string() } },
            false, true, 2, false });
    }

    // Reads the script's errors until a line holds `text`; the lines read on the way are kept.
    bool errorsSay(std::string const& text)
    {
        while (auto line = script->readPassedLine(seconds(120))) {
            errors += *line + "\n";
            if (line->find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // The page's address, Lumora's first line of output.
    std::optional<std::string> pageAddress() { return script->readLine(seconds(120)); }

    std::vector<fs::path> runFolders() const
    {
        std::vector<fs::path> found;
        for (auto const& entry : fs::directory_iterator(temporary.path())) {
            if (entry.path().filename().string().starts_with("lumora-run-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    void stopScript()
    {
        ::kill(script->pid(), SIGTERM);
        ASSERT_TRUE(script->wait(seconds(120)));
    }

    TemporaryFolder home { "lumora-home" };
    TemporaryFolder temporary { "lumora-tmp" };
    std::unique_ptr<ChildProcess> script;
    std::string errors;
};

TEST_F(StartLumoraTest, WithoutAServiceTheLocalOneServesTheRunAndStopsWithIt)
{
    start();
    ASSERT_TRUE(errorsSay("Accounts are local to this machine")) << errors;
    EXPECT_NE(errors.find(".local/share/Lumora/LocalAccounts/accounts.json"), std::string::npos) << errors;
    auto address = pageAddress();
    ASSERT_TRUE(address) << errors;
    EXPECT_TRUE(address->starts_with("http://127.0.0.1:")) << *address;

    auto folders = runFolders();
    ASSERT_EQ(folders.size(), 1u);
    auto const run = RunServiceConfiguration::load(folders[0] / "service.json");
    EXPECT_EQ(run.authURL, "https://accounts.lumora.localhost");
    EXPECT_FALSE(run.aiTransforms) << "its backend answers every transform as unavailable";
    auto const running = processesNaming(folders[0].string());
    EXPECT_EQ(running.size(), 2u); // the service and Lumora

    stopScript();
    EXPECT_TRUE(runFolders().empty());
    EXPECT_TRUE(processesNaming(folders[0].string()).empty());
    EXPECT_EQ(
        textOfFile(home / ".config" / "Lumora" / "defaults.json").find("accounts.lumora.localhost"), std::string::npos);
    EXPECT_TRUE(fs::exists(home / ".local" / "share" / "Lumora" / "LocalAccounts" / "accounts.json"));
}

// Ctrl-C reaches the script, the account service and Lumora at once, wherever the start-up is: the run ends whole,
// and nothing says the service stopped on its own.
TEST_F(StartLumoraTest, CtrlCAtAnyMomentEndsBothAndSaysNothingFalse)
{
    struct Case {
        char const* name;
        std::function<bool()> reached;
    };
    std::vector<Case> const cases = {
        { "while_the_service_starts", [&] { return !runFolders().empty(); } },
        { "once_the_service_answers", [&] { return errorsSay("Accounts are local to this machine"); } },
        { "once_the_page_is_served", [&] { return errorsSay("Accounts are local") && pageAddress().has_value(); } },
    };
    for (auto const& c : cases) {
        errors.clear();
        start({}, true);
        while (!c.reached())
            ASSERT_TRUE(!script->wait(std::chrono::milliseconds(1))) << c.name << ": ended before the step";
        auto const folders = runFolders();
        ::kill(-script->pid(), SIGINT);
        ASSERT_TRUE(script->wait(seconds(120))) << c.name;
        while (auto line = script->readPassedLine(seconds(5)))
            errors += *line + "\n";
        EXPECT_EQ(errors.find("the local account service stopped"), std::string::npos) << c.name << ": " << errors;
        EXPECT_TRUE(runFolders().empty()) << c.name;
        for (auto const& folder : folders)
            EXPECT_TRUE(processesNaming(folder.string()).empty()) << c.name << ": still running";
    }
}

TEST_F(StartLumoraTest, TheServiceEndingWhileLumoraRunsIsSaid)
{
    start();
    ASSERT_TRUE(errorsSay("Accounts are local to this machine")) << errors;
    ASSERT_TRUE(pageAddress());
    auto folders = runFolders();
    ASSERT_EQ(folders.size(), 1u);
    pid_t service = 0;
    for (auto pid : processesNaming(folders[0].string())) {
        if (textOfFile(fs::path("/proc") / std::to_string(pid) / "cmdline").find("lumora-accounts")
            != std::string::npos) {
            service = pid;
        }
    }
    ASSERT_GT(service, 0);
    ::kill(service, SIGKILL);
    EXPECT_TRUE(errorsSay("the local account service stopped; Lumora shows its offline messages")) << errors;
    stopScript();
    EXPECT_TRUE(runFolders().empty());
}

TEST_F(StartLumoraTest, ARealServiceInTheSettingsOrOnTheCommandLineStartsNoLocalOne)
{
    fs::create_directories(home / ".config" / "Lumora");
    std::ofstream(home / ".config" / "Lumora" / "defaults.json")
        << R"({"lumora.supabase-url":"https://auth.exemple.fr","lumora.supabase-anon-key":"cle"})";
    start();
    ASSERT_TRUE(pageAddress());
    EXPECT_TRUE(runFolders().empty()); // started as before, over the saved settings
    stopScript();

    start({ "--service", "https://comptes.exemple.fr", "cle-publique" });
    ASSERT_TRUE(pageAddress());
    auto folders = runFolders();
    ASSERT_EQ(folders.size(), 1u);
    auto const run = RunServiceConfiguration::load(folders[0] / "service.json");
    EXPECT_EQ(run.authURL, "https://comptes.exemple.fr");
    EXPECT_EQ(run.anonKey, "cle-publique");
    EXPECT_FALSE(run.authorityFile);
    EXPECT_TRUE(run.aiTransforms);
    EXPECT_EQ(processesNaming(folders[0].string()).size(), 1u); // Lumora alone
    stopScript();
    EXPECT_TRUE(runFolders().empty());
    EXPECT_EQ(textOfFile(home / ".config" / "Lumora" / "defaults.json").find("comptes.exemple.fr"), std::string::npos);
}

// A newcomer's first run in the browser: the flow, a sign-up on the local service, the workspace; and after a restart
// over the same home, the workspace again without signing in.
TEST_F(StartLumoraTest, ANewcomerSignsUpInTheBrowserAndIsStillSignedInAfterARestart)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    TemporaryFolder profiles { "lumora-newcomer-browser" };
    start();
    auto address = pageAddress();
    ASSERT_TRUE(address) << errors;
    {
        auto page = openMainWindow(*chromium, profiles.path() / "0", *address);
        walkFirstRunSigningUp(*page, "lea.martin@exemple.fr", "un mot de passe solide");
    }
    stopScript();
    EXPECT_NE(textOfFile(home / ".local" / "share" / "Lumora" / "LocalAccounts" / "accounts.json")
                  .find("lea.martin@exemple.fr"),
        std::string::npos);

    start();
    address = pageAddress();
    ASSERT_TRUE(address) << errors;
    auto page = openMainWindow(*chromium, profiles.path() / "1", *address);
    EXPECT_TRUE(page->waitFor(firstRunOver, seconds(60))) << "signed in again after the restart";
    page.reset();
    stopScript();
}

// The program as shipped, its diagnostics section opened from the sidebar with a real click: the readiness card, the
// local service's health as service rows, and the insertion test refused in the window itself.
TEST_F(StartLumoraTest, TheDiagnosticsSectionShowsTheLocalServicesHealthAndTestsAnInsertion)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    TemporaryFolder profiles { "lumora-diagnostics-browser" };
    start();
    auto const address = pageAddress();
    ASSERT_TRUE(address) << errors;
    auto page = openMainWindow(*chromium, profiles.path() / "0", *address);
    walkFirstRunSigningUp(*page, "lea.martin@exemple.fr", "un mot de passe solide");
    page->clickOn("[...document.querySelectorAll('button,[role=button],a')].find(e => e.innerText.trim() === "
                  "'Diagnostics')",
        "the sidebar's diagnostics entry");
    ASSERT_TRUE(page->waitFor("document.getElementById('page-diagnostics') !== null", seconds(30)))
        << page->evaluate("document.body.innerText");
    auto const shown
        = [&](std::string const& id) { return "((document.getElementById('" + id + "') || {}).innerText || '')"; };
    EXPECT_TRUE(page->waitFor(shown("readiness-title") + ".length > 0"));
    EXPECT_TRUE(page->waitFor(shown("panel-services") + ".includes('API Orvalin')", seconds(30)))
        << page->evaluate(shown("panel-services"));
    EXPECT_TRUE(page->waitFor(shown("panel-application") + ".includes('lea.martin@exemple.fr')"));

    // The window itself is in front when the countdown ends: nothing is typed and the start button comes back.
    std::string const start = "lumora.node(\"[data-id*='#insertion-start']\")";
    ASSERT_TRUE(page->waitFor(start + " !== null"));
    page->evaluate(start + ".scrollIntoView({block: 'center'})");
    page->clickOn(start, "the insertion test's start");
    std::string const confirm = "[...lumora.nodes('[role=dialog] button')].find(b => b.innerText.trim() === 'Lancer')";
    ASSERT_TRUE(page->waitFor(confirm + " !== undefined"));
    page->clickOn(confirm, "the alert's confirmation");
    EXPECT_TRUE(page->waitFor(shown("insertion-status") + ".includes('rien n’a été envoyé')", seconds(30)))
        << page->evaluate(shown("panel-insertion-tests"));
    page.reset();
    stopScript();
}

} // namespace
} // namespace lumora::test
