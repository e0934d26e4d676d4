// The program as shipped, started by scripts/start-lumora over this build on the private desktop, with a private home.
#include "desktop/ClipboardOwnerStandIn.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/DisplayKeyboard.hpp"
#include "desktop/StatusNotifierWatcherStandIn.hpp"
#include "desktop/WindowManagerStandIn.hpp"
#include "support/ChildProcess.hpp"
#include "support/NewcomerFirstRun.hpp"
#include "support/SourceTree.hpp"
#include "support/SystemRecognizerAlone.hpp"
#include "support/TemporaryFolder.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
            programLog += *line + "\n";
            if (line->find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Right Ctrl pressed and released as a keyboard sends it (its key alone), or by name as xdotool presses it.
    void pressRightControl(bool byName)
    {
        if (byName) {
            ChildProcess xdotool(
                { { requireProgram("xdotool", "xdotool"), "keydown", "Control_R", "keyup", "Control_R" },
                    { { "DISPLAY", session.display() } }, false, false, std::nullopt, true });
            ASSERT_EQ(xdotool.wait(20s), std::optional(0));
            return;
        }
        DisplayKeyboard keyboard(session.display());
        keyboard.press("Control_R", true);
        keyboard.press("Control_R", false);
    }

    // One dictation into the focused view, which shows `shown`: a press starts it, the recording plays into the
    // microphone in real time (`whileRecording` runs meanwhile), a press stops it. The view's text once the dictation
    // has changed it.
    std::optional<std::string> dictate(fs::path const& recording, bool byName, std::string const& shown,
        std::function<void()> const& whileRecording = nullptr)
    {
        pressRightControl(byName);
        if (!logSays("asr:input-volume")) { // logged as the recording begins
            ADD_FAILURE() << "no recording began";
            return std::nullopt;
        }
        auto played = session.playIntoMicrophone(recording, true);
        if (whileRecording) {
            whileRecording();
        }
        if (!played.get()) {
            ADD_FAILURE() << "the recording did not go into the microphone";
            return std::nullopt;
        }
        pressRightControl(byName);
        if (!logSays("asr:appui action=stop")) {
            ADD_FAILURE() << "the second press did not stop the dictation";
            return std::nullopt;
        }
        auto& window = session.textWindow();
        for (auto const deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(50ms)) {
            if (auto const text = window.state("view").text; text != shown) {
                return text;
            }
        }
        ADD_FAILURE() << "nothing was written into the view";
        return std::nullopt;
    }

    // The newest entry of the saved history, once it holds `count` entries.
    nlohmann::json historyEntry(std::size_t count)
    {
        auto const file = home.path() / ".local" / "share" / "Lumora" / "library.json";
        nlohmann::json history;
        for (auto const deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(50ms)) {
            std::ifstream saved(file);
            auto const document = nlohmann::json::parse(saved, nullptr, false);
            history = document.is_object() ? document.value("history", nlohmann::json::array()) : nlohmann::json();
            if (history.is_array() && history.size() >= count) {
                return history.front();
            }
        }
        ADD_FAILURE() << file << " holds no entry " << count << ": " << history.dump();
        return nlohmann::json::object();
    }

    // The words of a text, in lower case, without punctuation.
    static std::vector<std::string> wordsOf(std::string const& text)
    {
        std::vector<std::string> words;
        std::string word;
        for (char c : text + " ") {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
                word += char(std::tolower(static_cast<unsigned char>(c)));
            } else if (!word.empty()) {
                words.push_back(std::exchange(word, {}));
            }
        }
        return words;
    }

    static std::size_t utf16Length(std::string const& text)
    {
        std::size_t units = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto const byte = static_cast<unsigned char>(text[i]);
            units += (byte & 0xC0) == 0x80 ? 0 : (byte >= 0xF0 ? 2 : 1);
        }
        return units;
    }

    DesktopSession& session;
    TemporaryFolder home { "lumora-home" };
    TemporaryFolder temporary { "lumora-tmp" };
    TemporaryFolder bin { "lumora-bin" };
    fs::path const opened = temporary.path() / "opened.txt";
    std::unique_ptr<ChildProcess> script;
    std::string programLog; // what logSays read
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

// The index lists every window under the name of the interface's language.
TEST_F(StartedProgram, InEnglishTheIndexNamesEveryWindowInEnglish)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    auto const address = start({ { "LUMORA_NO_BROWSER", "1" }, { "LANG", "en_US.UTF-8" } });
    ASSERT_TRUE(address) << "no page address";
    TemporaryFolder profile { "lumora-browser" };
    ui::testing::BrowserPage index(*chromium, profile.path().string(), *address);
    ASSERT_TRUE(index.waitFor("document.body.innerText.includes('Panels')"))
        << index.evaluate("document.body.innerText");
    auto const names = index.evaluate("document.body.innerText").get<std::string>();
    for (auto const* french : { "Panneaux", "Bureau simulé" }) {
        EXPECT_EQ(names.find(french), std::string::npos) << french << " in " << names;
    }
    // The sample applications of the simulated desktop are named in the session's language too.
    auto const desktopAddress
        = index.evaluate("document.querySelector(\"a[href*='surface=desktop']\").href").get<std::string>();
    ui::testing::BrowserPage desktop(*chromium, profile.path().string() + "-desktop", desktopAddress);
    ASSERT_TRUE(desktop.waitFor("document.body.innerText.includes('Notes')"))
        << desktop.evaluate("document.body.innerText");
    auto const desktopText = desktop.evaluate("document.body.innerText").get<std::string>();
    EXPECT_NE(desktopText.find("Sign-in"), std::string::npos) << desktopText;
    EXPECT_EQ(desktopText.find("Connexion"), std::string::npos) << desktopText;
    // Icons are named to screen readers in English too (the first run's opens with the waveform).
    auto const mainAddress
        = index.evaluate("document.querySelector(\"a[href*='surface=main-']\").href").get<std::string>();
    ui::testing::BrowserPage main(*chromium, profile.path().string() + "-main", mainAddress);
    auto const iconNames = "[...document.querySelectorAll('[aria-label]')].map(e => e.getAttribute('aria-label'))";
    ASSERT_TRUE(main.waitFor(std::string(iconNames) + ".length > 0"));
    auto const icons = main.evaluate(std::string(iconNames) + ".join('|')").get<std::string>();
    EXPECT_NE(icons.find("Waveform"), std::string::npos) << icons;
    EXPECT_EQ(icons.find("Forme d’onde"), std::string::npos) << icons;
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

// The menu-bar extra's icon in the desktop's tray: its menu opens the main window and the menu-bar extra's page.
TEST_F(StartedProgram, TheTrayIconsMenuOpensTheMainWindowAndTheMenuPage)
{
    StatusNotifierWatcherStandIn tray(session.busAddress(), session.display());
    auto const address = start();
    ASSERT_TRUE(address) << "no page address";
    ASSERT_EQ(openedAddresses(1), (std::vector<std::string> { *address }));
    ASSERT_EQ(tray.menu({ "Ouvrir Orvalin", "Menu d’Orvalin" }),
        (std::vector<std::string> { "Ouvrir Orvalin", "Menu d’Orvalin" }));
    EXPECT_EQ(tray.status("Active"), "Active");

    ASSERT_TRUE(tray.click("Ouvrir Orvalin"));
    EXPECT_EQ(openedAddresses(2), (std::vector<std::string> { *address, *address }));
    ASSERT_TRUE(tray.click("Menu d’Orvalin"));
    auto const opened = openedAddresses(3);
    ASSERT_EQ(opened.size(), 3U);
    auto const token = address->substr(address->find("token="));
    EXPECT_EQ(opened[2], address->substr(0, address->find("/?")) + "/surface?surface=menubar&" + token);
}

// Right Ctrl pressed before anyone has signed in records nothing: the main window comes forward again, where the
// first run waits and the page says to sign in.
TEST_F(StartedProgram, APressBeforeSigningInShowsTheMainWindowSayingWhatToDo)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    auto const address = start();
    ASSERT_TRUE(address) << "no page address";
    ASSERT_EQ(openedAddresses(1), (std::vector<std::string> { *address }));
    TemporaryFolder profile { "lumora-browser" };
    auto page = openMainWindow(*chromium, profile.path(), *address);
    ASSERT_TRUE(page->waitFor("(" + firstRunPrimaryButton + ") !== undefined", 60s)) << "the first run";

    // The Fn key's stand-in is installed during the start-up: pressed until the press reaches the dictation.
    bool pressed = false;
    for (int attempt = 0; attempt < 120 && !pressed; ++attempt) {
        pressRightControl(false);
        pressed = logSays("asr:appui action=start", 1s);
    }
    ASSERT_TRUE(pressed) << programLog;
    EXPECT_EQ(openedAddresses(2), (std::vector<std::string> { *address, *address })) << "the window is shown again";
    EXPECT_TRUE(page->waitFor(
        "document.body.innerText.includes('Connectez-vous à votre compte Orvalin pour commencer une dictée.')"))
        << page->evaluate("document.body.innerText");
    EXPECT_EQ(programLog.find("asr:input-volume"), std::string::npos) << "nothing records";
}

// A newcomer's first run with the program as started, walked in the browser: a sign-up, then on the try-out step a
// press of its record button, a real recording played into the microphone in real time and a second press; the
// try-out shows what was said, and once the first run is over the history lists it.
TEST_F(StartedProgram, ANewcomersTryOutDictationShowsInTheFirstRunAndThenInTheHistory)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    auto const recording = fs::path("/usr/share/pocketsphinx/test/data") / "goforward.raw";
    ASSERT_TRUE(fs::exists(recording)) << "scripts/bootstrap installs pocketsphinx-testdata";
    // The try-out writes into the application that has the focus, as any dictation does.
    auto& window = session.textWindow();
    WindowManagerStandIn windowManager { session.display() };
    window.reset();
    window.set("view", "", 0, 0);
    windowManager.activate(windowManager.windowOf(window.pid()).value());

    auto const address = start({ { "LUMORA_NO_BROWSER", "1" } });
    ASSERT_TRUE(address) << "no page address";
    TemporaryFolder profile { "lumora-browser" };
    auto page = openMainWindow(*chromium, profile.path(), *address);
    signUpInTheFirstRun(*page, "lea.martin@exemple.fr", "un mot de passe solide");
    ASSERT_FALSE(HasFatalFailure());
    std::string const record = "[data-id*='#onboarding-trial-record']";
    advanceFirstRunUntil(*page, "lumora.node(" + nlohmann::json(record).dump() + ") !== null");
    ASSERT_FALSE(HasFatalFailure());

    page->clickAt(record);
    ASSERT_TRUE(logSays("asr:input-volume")) << "the press began no recording\n" << programLog;
    ASSERT_TRUE(session.playIntoMicrophone(recording, true).get()) << "the recording did not go into the microphone";
    page->clickAt(record);
    auto const entry = historyEntry(1);
    auto const dictated = entry.value("text", "");
    SystemRecognizerAlone alone;
    EXPECT_EQ(wordsOf(dictated), wordsOf(alone.decodeRawFile(recording))) << entry.dump();
    // The page's words in lower case, as wordsOf finds them, hold those of the dictation.
    std::string spoken = " ";
    for (auto const& word : wordsOf(dictated))
        spoken += word + " ";
    EXPECT_TRUE(page->waitFor("(' ' + document.body.innerText.toLowerCase().replace(/[^a-z0-9']+/g, ' ') + ' ')"
                              ".includes("
        + nlohmann::json(spoken).dump() + ")"))
        << "the try-out shows what was said: " << page->evaluate("document.body.innerText");
    std::string written;
    for (auto const deadline = std::chrono::steady_clock::now() + 60s;
         written.empty() && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        written = window.state("view").text;
    }
    EXPECT_EQ(wordsOf(written), wordsOf(dictated)) << "written into the focused application";

    advanceFirstRunUntil(*page, firstRunOver);
    ASSERT_FALSE(HasFatalFailure());
    page->clickAt("[data-id*='#activity:SidebarNavigationButton']");
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes(" + nlohmann::json(dictated).dump() + ")"))
        << "the history lists the try-out: " << page->evaluate("document.body.innerText");
}

// A newcomer who belongs to no workspace opens the Team page of the program as started: the join panel above the
// notice that there is no workspace, and a token the backend does not know refused in the page's status line.
TEST_F(StartedProgram, TheTeamPageOffersToJoinAndSaysWhenATokenIsRefused)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    auto const address = start({ { "LUMORA_NO_BROWSER", "1" } });
    ASSERT_TRUE(address) << "no page address";
    TemporaryFolder profile { "lumora-browser" };
    auto page = openMainWindow(*chromium, profile.path(), *address);
    walkFirstRunSigningUp(*page, "noe.petit@exemple.fr", "un mot de passe solide");
    ASSERT_FALSE(HasFatalFailure());
    page->clickAt("[data-id*='#team:SidebarNavigationButton']");
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Rejoindre un espace')"
                              " && document.body.innerText.includes('Aucun espace')"))
        << page->evaluate("document.body.innerText");
    auto const token = std::string("input[aria-label='Jeton d’invitation']");
    page->clickAt(token);
    ASSERT_TRUE(page->waitFor("document.activeElement === lumora.node(" + nlohmann::json(token).dump() + ")"));
    page->type("jeton-inconnu");
    auto const join = std::string("[data-id*='#team-join-action']");
    ASSERT_TRUE(page->waitFor("!lumora.node(" + nlohmann::json(join).dump() + ").disabled"));
    page->clickAt(join);
    EXPECT_TRUE(page->waitFor("document.body.innerText.includes('Le service équipe est indisponible.')"))
        << page->evaluate("document.body.innerText");
}

// A newcomer's dictations with the program as started, in a window of a few objects and in one of 3,000: the first
// run walked in the browser (a sign-up, every other default kept), then Right Ctrl pressed to start and pressed to
// stop while a recording plays into the microphone in real time, into a text view of another application focused
// since before the program started, while a third application owns the clipboard with an image.
class StartedProgramDictation : public StartedProgram, public testing::WithParamInterface<int> { };

TEST_P(StartedProgramDictation, ANewcomerDictatesAtTheCaretOfAnotherApplication)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    auto& window = session.textWindow();
    WindowManagerStandIn windowManager { session.display() };
    window.reset();
    struct Buttons {
        TextWindow& window;
        ~Buttons() { window.setButtons(0); }
    } const buttons { window };
    window.setButtons(GetParam());
    std::string const before = "Avant. ";
    std::string const after = " Après.";
    window.set("view", before + after, 7, 7);
    windowManager.activate(windowManager.windowOf(window.pid()).value());
    ClipboardOwnerStandIn viewer { session.display() };
    ClipboardOwnerStandIn::Targets const image { { "image/png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels" } };
    viewer.copy(image);
    StatusNotifierWatcherStandIn tray(session.busAddress(), session.display());

    auto const address = start({ { "LUMORA_NO_BROWSER", "1" } });
    ASSERT_TRUE(address) << "no page address";
    TemporaryFolder profile { "lumora-browser" };
    auto page = openMainWindow(*chromium, profile.path(), *address);
    walkFirstRunSigningUp(*page, "lea.martin@exemple.fr", "un mot de passe solide");
    ASSERT_FALSE(HasFatalFailure());

    SystemRecognizerAlone alone;
    std::string written;
    std::size_t dictations = 0;
    bool pasted = false;
    struct Dictation {
        char const* name;
        char const* recording;
        bool byName;
    };
    for (auto const& row : { Dictation { "Right Ctrl as a keyboard sends it", "goforward.raw", false },
             Dictation { "Right Ctrl by name, as xdotool presses it", "numbers.raw", true } }) {
        SCOPED_TRACE(row.name);
        auto const recording = fs::path("/usr/share/pocketsphinx/test/data") / row.recording;
        ASSERT_TRUE(fs::exists(recording)) << "scripts/bootstrap installs pocketsphinx-testdata";
        auto const text = dictate(recording, row.byName, before + written + after, [&] {
            EXPECT_EQ(tray.status("NeedsAttention"), "NeedsAttention") << "the tray shows the recording\n"
                                                                       << programLog;
        });
        ASSERT_TRUE(text) << programLog;
        ASSERT_TRUE(text->starts_with(before + written) && text->ends_with(after)) << *text;
        auto const dictated = text->substr(
            before.size() + written.size(), text->size() - before.size() - written.size() - after.size());
        EXPECT_EQ(window.state("view").selectionStart, std::int64_t(utf16Length(before + written + dictated)))
            << "the caret after the text";
        EXPECT_EQ(wordsOf(dictated), wordsOf(alone.decodeRawFile(recording))) << dictated;
        auto const entry = historyEntry(++dictations);
        EXPECT_EQ(wordsOf(entry.value("text", "")), wordsOf(dictated)) << entry.dump();
        // A window's own search of 3,000 objects for its focused one can outlast the wait on a starved machine (seen
        // at a load of 33 on 15 cores): the text is then pasted, with the clipboard put back, the fallback a person
        // sees the same text from.
        auto const insertion = entry.value("insertionResult", "");
        if (GetParam() == 0 || insertion != "pasted") {
            EXPECT_EQ(insertion, "insertedViaAccessibility") << entry.dump();
        }
        pasted = pasted || insertion == "pasted";
        written += dictated;
        EXPECT_EQ(tray.status("Active"), "Active") << "the tray shows the end of the recording";
    }
    if (!pasted) {
        EXPECT_TRUE(viewer.ownsClipboard()) << "written through accessibility: the clipboard was never taken";
    }
    EXPECT_EQ(viewer.paste("image/png"), image.at("image/png")) << "the clipboard holds the image";
}

TEST_F(StartedProgram, ANewcomerQueuesARecordingThroughThePagesPanelAndIsToldToInstallAnEngine)
{
    auto const chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    auto const address = start({ { "LUMORA_NO_BROWSER", "1" } });
    ASSERT_TRUE(address) << "no page address";
    TemporaryFolder profile { "lumora-browser" };
    auto page = openMainWindow(*chromium, profile.path(), *address);
    walkFirstRunSigningUp(*page, "noe.durand@exemple.fr", "un mot de passe solide");
    ASSERT_FALSE(HasFatalFailure());
    // A recording in the home folder, where the open panel starts.
    auto const recording = home.path() / "réunion <équipe>.wav";
    {
        std::ifstream raw("/usr/share/pocketsphinx/test/data/goforward.raw", std::ios::binary);
        std::string const pcm((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
        auto put32 = [](std::string& out, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        std::string wav = "RIFF";
        put32(wav, static_cast<std::uint32_t>(36 + pcm.size()));
        wav += std::string("WAVEfmt \x10\0\0\0\x01\0\x01\0", 16);
        put32(wav, 16000);
        put32(wav, 32000);
        wav += std::string("\x02\0\x10\0data", 8);
        put32(wav, static_cast<std::uint32_t>(pcm.size()));
        std::ofstream(recording, std::ios::binary) << wav << pcm;
    }

    page->clickOn("[...document.querySelectorAll('button,[role=button],a')].find(e => e.innerText.trim() === "
                  "'Transcrire un fichier')",
        "the sidebar's file transcription");
    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Aucun fichier dans la file')"))
        << page->evaluate("document.body.innerText");
    page->clickAt("[data-id*='#files-pick']");

    // The panel is a window of its own, listed on the page's index as the main window is.
    ui::testing::BrowserPage index(*chromium, (profile.path() / "index").string(), *address);
    std::string const link = "[...document.querySelectorAll('a')].find(a => a.href.includes('surface=file-panel'))";
    ASSERT_TRUE(index.waitFor(link + " !== undefined", 60s)) << index.evaluate("document.body.innerText");
    index.evaluate("location.href = " + link + ".href");
    ASSERT_TRUE(index.ready());
    std::string const offered = "[...document.querySelectorAll('button,[role=button]')].find(b => b.innerText.trim() "
                                "=== 'réunion <équipe>.wav')";
    ASSERT_TRUE(index.waitFor(offered + " !== undefined")) << index.evaluate("document.body.innerText");
    index.clickOn(offered, "the offered recording");
    std::string const confirm
        = "[...document.querySelectorAll('button')].find(b => b.innerText.trim() === 'Ajouter à la file')";
    ASSERT_TRUE(index.waitFor(confirm + " !== undefined")) << index.evaluate("document.body.innerText");
    index.clickOn(confirm, "the panel's Ajouter à la file");

    ASSERT_TRUE(page->waitFor("document.body.innerText.includes('réunion <équipe>.wav') && "
                              "document.body.innerText.includes('En attente')"))
        << page->evaluate("document.body.innerText");
    page->clickAt("[data-id*='#files-start']");
    EXPECT_TRUE(page->waitFor(
        "document.body.innerText.includes('Installez Parakeet ou Whisper local pour transcrire un fichier.')"))
        << page->evaluate("document.body.innerText");
}

INSTANTIATE_TEST_SUITE_P(
    Windows, StartedProgramDictation, testing::Values(0, 3000), [](testing::TestParamInfo<int> const& info) {
        return info.param == 0 ? std::string("AFewObjects") : std::to_string(info.param) + "Buttons";
    });

} // namespace
} // namespace lumora::test
