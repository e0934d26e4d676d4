// The program as shipped, started by scripts/start-lumora over this build on the private desktop, with a private home.
#include "desktop/DesktopSession.hpp"
#include "desktop/DisplayKeyboard.hpp"
#include "support/ChildProcess.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StartedProgram : public testing::Test {
protected:
    StartedProgram()
        : session(DesktopSession::shared())
    {
        fs::create_directories(bin.path());
        auto const opener = bin.path() / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$LUMORA_TEST_OPENED\"\n";
        fs::permissions(opener, fs::perms::owner_all);
    }

    ~StartedProgram() override
    {
        if (script) {
            ::kill(script->pid(), SIGTERM);
            script->wait(120s);
        }
    }

    // The session's display, bus and sound server; a desktop browser that notes what it was asked to open.
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {})
    {
        std::map<std::string, std::string> values { { "HOME", home.path().string() }, { "XDG_DATA_HOME", "" },
            { "XDG_CONFIG_HOME", "" }, { "XDG_RUNTIME_DIR", "" }, { "TMPDIR", temporary.path().string() },
            { "DISPLAY", session.display() }, { "DBUS_SESSION_BUS_ADDRESS", session.busAddress() },
            { "PULSE_SERVER", session.pulseServer() }, { "LUMORA_TEST_OPENED", opened.string() },
            { "PATH", bin.path().string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "") } };
        for (auto& [name, value] : extra) {
            values[name] = value;
        }
        return values;
    }

    // Starts scripts/start-lumora; the page's address, its first line of output.
    std::optional<std::string> start(std::map<std::string, std::string> extra = {})
    {
        script = std::make_unique<ChildProcess>(ChildProcess::Options {
            { "/bin/bash", (sourceTree() / "scripts" / "start-lumora").string(), LUMORA_BUILD_FOLDER },
            environment(std::move(extra)), false, true, 2, false });
        return script->readLine(120s);
    }

    // The addresses the desktop's browser was asked to open, once there are `count` of them.
    std::vector<std::string> openedAddresses(std::size_t count)
    {
        std::vector<std::string> lines;
        for (auto const deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(20ms)) {
            lines.clear();
            std::ifstream file(opened);
            for (std::string line; std::getline(file, line);) {
                lines.push_back(line);
            }
            if (lines.size() >= count) {
                break;
            }
        }
        return lines;
    }

    // Reads the program's log until a line holds `text`; false when the log ends or `limit` passes first.
    bool logSays(std::string const& text, std::chrono::milliseconds limit = 120s)
    {
        for (auto const deadline = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < deadline;) {
            auto const line = script->readPassedLine(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!line) {
                return false;
            }
            if (line->find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    DesktopSession& session;
    TemporaryFolder home { "lumora-home" };
    TemporaryFolder temporary { "lumora-tmp" };
    TemporaryFolder bin { "lumora-bin" };
    fs::path const opened = temporary.path() / "opened.txt";
    std::unique_ptr<ChildProcess> script;
};

TEST_F(StartedProgram, StartOpensTheMainWindowInTheBrowserAndASecondStartShowsItAgain)
{
    auto const address = start();
    ASSERT_TRUE(address) << "no page address";
    ASSERT_TRUE(address->starts_with("http://127.0.0.1:")) << *address;
    EXPECT_EQ(openedAddresses(1), (std::vector<std::string> { *address }));

    ChildProcess second(ChildProcess::Options {
        { std::string(LUMORA_BUILD_FOLDER) + "/src/lumora" }, environment(), false, true, 2, false });
    EXPECT_EQ(second.wait(120s), std::optional(0)) << "a second start ends at once, successfully";
    EXPECT_EQ(openedAddresses(2), (std::vector<std::string> { *address, *address })) << "the window is shown again";
    EXPECT_EQ(script->wait(0ms), std::nullopt) << "the first instance still runs";
}

TEST_F(StartedProgram, ToldNotToItOpensNothing)
{
    auto const address = start({ { "LUMORA_NO_BROWSER", "1" } });
    ASSERT_TRUE(address) << "no page address";
    ChildProcess second(ChildProcess::Options { { std::string(LUMORA_BUILD_FOLDER) + "/src/lumora" },
        environment({ { "LUMORA_NO_BROWSER", "1" } }), false, true, 2, false });
    EXPECT_EQ(second.wait(120s), std::optional(0));
    EXPECT_FALSE(fs::exists(opened));
}

// The program as started follows a keyboard-layout switch: ⌃⌥W, registered on the key AZERTY types W with, starts a
// dictation from the key US types W with once the layout is switched (the key labelled W in each).
TEST_F(StartedProgram, AfterALayoutSwitchTheDictationShortcutIsOnTheKeyThatTypesW)
{
    DisplayKeyboard keyboard(session.display());
    keyboard.setLayouts("fr");
    ASSERT_TRUE(start({ { "LUMORA_NO_BROWSER", "1" } })) << "no page address";
    auto const pressControlOptionW = [&keyboard] {
        keyboard.press("Control_L", true);
        keyboard.press("Alt_L", true);
        keyboard.press("w", true); // the key that types w in the layout of the moment
        keyboard.press("w", false);
        keyboard.press("Alt_L", false);
        keyboard.press("Control_L", false);
    };
    // The shortcuts are registered during the start-up: pressed until the press reaches the dictation (which, the
    // first run not walked, records nothing).
    bool pressed = false;
    for (int attempt = 0; attempt < 180 && !pressed; ++attempt) {
        pressControlOptionW();
        pressed = logSays("asr:appui action=start", 1s);
    }
    ASSERT_TRUE(pressed) << "⌃⌥W on AZERTY";

    keyboard.setLayouts("us");
    ASSERT_TRUE(logSays("shortcuts:layout moved=1")) << "the dictation shortcut moved";
    pressControlOptionW();
    EXPECT_TRUE(logSays("asr:appui action=start")) << "⌃⌥W on US";
}

} // namespace
} // namespace lumora::test
