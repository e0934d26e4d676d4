// Dictation end to end on the test desktop, with the application's parts for a display: the X11 workspace, AT-SPI,
// XTest, the X11 clipboard and hot keys, the PulseAudio microphone through the shared capture, and the system
// recogniser (PocketSphinx). The test holds Right Ctrl, the Fn key's stand-in seen by XInput2 raw events, or presses
// the dictation shortcut, a grabbed key combination, through XTest while a real recording plays into the virtual
// microphone, with our GTK window in front.
#include "audio/SpeechRecognizer.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/WindowManagerStandIn.hpp"
#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/accessibility/AtspiAccessibility.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/StandInFunctionKeyTaps.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "platform/x11/X11Clipboard.hpp"
#include "platform/x11/X11DesktopEvents.hpp"
#include "platform/x11/X11KeyCodes.hpp"
#include "platform/x11/X11Workspace.hpp"
#include "platform/x11/XTestSyntheticKeyboard.hpp"
#include "system/FunctionKeyDictationTrigger.hpp"
#include "system/GlobalShortcutManager.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;

std::filesystem::path const spokenRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";
constexpr char const* earlierClipboard = "copié avant la dictée";

// The left-hand key of each modifier.
events::KeyCode modifierKey(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::command:
        return 55;
    case ShortcutModifier::shift:
        return 56;
    case ShortcutModifier::option:
        return 58;
    case ShortcutModifier::control:
        return 59;
    }
    return 0;
}

template <typename Part>
std::unique_ptr<Part> requiredDesktopPart(std::unique_ptr<Part> part, char const* what)
{
    if (!part) {
        throw std::runtime_error(std::string("the test desktop has no ") + what);
    }
    return part;
}

class DesktopDictation : public test::DictationModelFixture {
protected:
    DesktopDictation()
        : session(test::DesktopSession::shared())
        , window(session.textWindow())
    {
        // The application reaches the session's bus, display and sound server through the environment.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
        ::setenv("DISPLAY", session.display().c_str(), 1);
        ::setenv("PULSE_SERVER", session.pulseServer().c_str(), 1);
        window.reset();
        windowManager.activate(windowManager.windowOf(window.pid()).value());
        workspace = requiredDesktopPart(x11::X11Workspace::open(executor_, session.display()), "workspace");
        atspi = requiredDesktopPart(accessibility::AtspiAccessibility::connect(executor_), "accessibility bus");
        keyboard = requiredDesktopPart(x11::XTestSyntheticKeyboard::open(session.display()), "XTest");
        clipboard = requiredDesktopPart(x11::X11Clipboard::open(executor_, pasteboard, session.display()), "clipboard");
        hotKeys = requiredDesktopPart(x11::X11DesktopEvents::open(executor_, session.display()), "hot keys");
        typist = XOpenDisplay(session.display().c_str());
        awaitWindowOnAccessibilityBus();

        tracker = std::make_unique<ExternalApplicationTracker>(*workspace, executor_);
        standIn = requiredDesktopPart(events::StandInFunctionKeyTaps::install(*hotKeys), "raw key events");
        functionKey = std::make_unique<FunctionKeyDictationTrigger>(
            *standIn, *workspace, *keyboard, [this] { return atspi->isProcessTrusted(); }, executor_);
        auto platform = AudioPlatform::thisDesktop();
        sphinx = std::dynamic_pointer_cast<speech::PocketSphinxSpeechFramework>(platform.speechFramework);
        DesktopAccess const access { *workspace, *atspi, *keyboard };
        auto inserter = UniversalTextInserter::create(
            { pasteboard, *workspace, *atspi, *keyboard, layouts, executor_, notifications });
        buildDictationModel(
            { pasteboard, access, std::move(inserter), *tracker, [this] { return atspi->isProcessTrusted(); } },
            std::move(platform));
        model->onboarding().speechGranted = true;
        model->engines().asrProviderPreference = ASRProviderPreference::automatic;
        model->library().languageMode = LanguageMode::english;
        model->shortcutMode = ShortcutMode::hold;
        model->functionKeyTrigger = functionKey.get();
        model->dictation().installDictationTriggers();
        if (!functionKey->start()) {
            throw std::runtime_error("the Fn key trigger did not start");
        }
        executor_.runUntilIdle();
    }

    ~DesktopDictation() override
    {
        endDictationModel();
        functionKey.reset();
        if (typist) {
            XCloseDisplay(typist);
        }
    }

    void awaitWindowOnAccessibilityBus()
    {
        auto const deadline = std::chrono::steady_clock::now() + 20s;
        while (atspi->applicationElement(window.pid()).identity == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the text window never appeared on the accessibility bus");
            }
        }
    }

    // What the person had copied in another application: our window owns the clipboard and the pasteboard reads it.
    void copyInTheWindow(std::string const& text)
    {
        window.copy(text);
        ASSERT_TRUE(runUntil([&] {
            clipboard->syncForTesting();
            return pasteboard.string() == text;
        }));
    }

    // Right Ctrl alone, held then released as a person holds the Fn key to talk.
    void holdToTalkKey(bool down)
    {
        auto const code = x11::x11KeyCode(events::StandInFunctionKeyTaps::rightControlKeyCode).value();
        XTestFakeKeyEvent(typist, code, down ? True : False, CurrentTime);
        XSync(typist, False);
        hotKeys->syncForTesting();
    }

    // A shortcut pressed (the modifiers first) or released (the key first). While it is down the server's grab has
    // the keyboard focus; once this returns the window has been told so and the press waits on the main actor.
    void pressShortcut(GlobalShortcut const& shortcut, bool down)
    {
        std::vector<unsigned> codes;
        for (auto modifier : shortcut.modifiers) {
            codes.push_back(x11::x11KeyCode(modifierKey(modifier)).value());
        }
        codes.push_back(x11::x11KeyCode(events::KeyCode(keyCode(shortcut.key, layouts))).value());
        if (!down) {
            std::reverse(codes.begin(), codes.end());
        }
        for (auto code : codes) {
            XTestFakeKeyEvent(typist, code, down ? True : False, CurrentTime);
        }
        XSync(typist, False);
        window.sync();
        hotKeys->syncForTesting();
    }

    // In toggle mode a press starts or stops; the shortcut is held until it has.
    void tapShortcut(GlobalShortcut const& shortcut, bool recordingAfter)
    {
        pressShortcut(shortcut, true);
        EXPECT_TRUE(runUntil([&] { return *model->dictation().isRecording == recordingAfter; }))
            << model->authorizationMessage->value_or("");
        pressShortcut(shortcut, false);
    }

    // Starts the dictation, plays the recording, stops it, and waits for the end of the dictation.
    void dictate(std::function<void()> const& start, std::function<void()> const& stop)
    {
        ASSERT_TRUE(std::filesystem::exists(spokenRecording)) << "scripts/bootstrap installs pocketsphinx-testdata";
        // Loaded first, as the launch prewarm does.
        std::promise<void> loaded;
        sphinx->enqueue([&](auto*, std::exception_ptr, std::stop_token) { loaded.set_value(); });
        loaded.get_future().wait();

        start();
        ASSERT_TRUE(runUntil([&] { return *model->dictation().isRecording; }))
            << model->authorizationMessage->value_or("");
        auto played = session.playIntoMicrophone(spokenRecording);
        ASSERT_TRUE(runUntil([&] { return played.wait_for(0s) == std::future_status::ready; }));
        ASSERT_TRUE(played.get()) << "the recording went into the microphone's pipe";
        // The silence after the speech outlasts the first seconds the system recogniser waits for, so its text is in
        // before the stop, and the stop cannot cut what the microphone has not yet delivered.
        ASSERT_TRUE(runUntil([&] { return model->dictation().transcript->find("ten meters") != std::string::npos; }))
            << "results while recording: " << *model->dictation().transcript;

        stop();
        ASSERT_TRUE(runUntil([&] { return !*model->dictation().isRecording; })) << "the stop";
        executor_.advance(SpeechRecognizer::audioDrainDelay);
        ASSERT_TRUE(runUntil([&] { return *model->dictation().dictationStatus == DictationStatus {}; }))
            << "the recogniser ends and the dictation is finalised";
    }

    // Holds the key while the recording plays.
    void dictateHoldingRightControl()
    {
        dictate([&] { holdToTalkKey(true); }, [&] { holdToTalkKey(false); });
    }

    // The recogniser may drop the first word.
    static void expectSpokenSentence(std::string const& text)
    {
        EXPECT_NE(text.find("forward ten meters"), std::string::npos) << text;
    }

    // The subrole and text of what the accessibility backend names as the window's focus; empty when it names
    // nothing or the text is not to be read.
    std::pair<std::string, std::string> backendFocus()
    {
        auto const focused = atspi->copyAttributeValue(
            atspi->applicationElement(window.pid()), accessibility::attribute::focusedUIElement);
        if (!focused.ok()) {
            return {};
        }
        auto const element = std::get<accessibility::Element>(focused.value);
        auto const subrole = atspi->copyAttributeValue(element, accessibility::attribute::subrole);
        auto const value = atspi->copyAttributeValue(element, accessibility::attribute::value);
        return { subrole.ok() ? std::get<std::string>(subrole.value) : std::string(),
            value.ok() ? std::get<std::string>(value.value) : std::string() };
    }

    // The window's reset gave the entry the focus before the backend connected, which then heard no report of it.
    // The field takes the focus from the view now (whose marked text tells the two apart, both being text to the
    // toolkit), and the test goes on once the backend names it, as it would name a field the user clicked into
    // long before speaking; else the press searches the window for it.
    void focusOnceTheBackendListens(std::string const& field, std::string const& subrole)
    {
        std::string const elsewhere = "ailleurs";
        window.set("view", elsewhere, 0, 0);
        window.focus(field);
        ASSERT_TRUE(runUntil([&] {
            auto const [named, text] = backendFocus();
            return named == subrole && text != elsewhere;
        })) << "the backend names "
            << backendFocus().first << " holding \"" << backendFocus().second << "\"";
    }

    // Thousands of buttons in the window for one test. A window too slow to take them away fails the test rather
    // than ending the program from a destructor.
    struct ManyButtons {
        ManyButtons(test::TextWindow& into, int count)
            : window(into)
        {
            window.setButtons(count);
        }
        ~ManyButtons()
        {
            try {
                window.setButtons(0);
            } catch (std::exception const& error) {
                ADD_FAILURE() << error.what();
            }
        }
        ManyButtons(ManyButtons const&) = delete;
        ManyButtons& operator=(ManyButtons const&) = delete;

        test::TextWindow& window;
    };

    accessibility::Element focusedElement()
    {
        auto const focused = atspi->copyAttributeValue(
            atspi->applicationElement(window.pid()), accessibility::attribute::focusedUIElement);
        if (!focused.ok()) {
            throw std::runtime_error("the window has no focused element on the accessibility bus");
        }
        return std::get<accessibility::Element>(focused.value);
    }

    test::DesktopSession& session;
    test::TextWindow& window;
    test::WindowManagerStandIn windowManager { session.display() };
    appkit::Pasteboard pasteboard;
    NotificationCenter notifications;
    events::SimulatedKeyboardLayouts layouts;
    std::unique_ptr<x11::X11Workspace> workspace;
    std::unique_ptr<accessibility::AtspiAccessibility> atspi;
    std::unique_ptr<x11::XTestSyntheticKeyboard> keyboard;
    std::unique_ptr<x11::X11Clipboard> clipboard;
    std::unique_ptr<x11::X11DesktopEvents> hotKeys;
    std::unique_ptr<ExternalApplicationTracker> tracker;
    std::unique_ptr<events::StandInFunctionKeyTaps> standIn;
    std::unique_ptr<FunctionKeyDictationTrigger> functionKey;
    std::shared_ptr<speech::PocketSphinxSpeechFramework> sphinx;
    Display* typist = nullptr;
};

TEST_F(DesktopDictation, ASpokenSentenceIsWrittenIntoTheFocusedEntryAndTheClipboardIsLeftAsItWas)
{
    copyInTheWindow(earlierClipboard);
    focusOnceTheBackendListens("entry", "AXTextArea");

    dictateHoldingRightControl();

    auto const text = *model->dictation().transcript;
    expectSpokenSentence(text);
    EXPECT_EQ(window.state("entry").text, text) << "the window's own account";
    EXPECT_EQ(window.reportedText("entry"), text);
    auto const value = atspi->copyAttributeValue(focusedElement(), accessibility::attribute::value);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(std::get<std::string>(value.value), text) << "read back through AT-SPI";
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().text, text);
    EXPECT_EQ(model->library().history->front().insertionResult, "insertedViaAccessibility");
    EXPECT_EQ(window.keyEvents(), 0) << "written through AT-SPI: nothing typed or pasted";
    EXPECT_EQ(pasteboard.string(), earlierClipboard);
    clipboard->syncForTesting();
    EXPECT_EQ(window.paste("UTF8_STRING"), earlierClipboard) << "other applications still paste the earlier text";
}

// The field is found while the shortcut's grab holds the keyboard focus. The entry has had the focus since before the
// accessibility bus was reached, so only its loss of the focus to the grab names it.
TEST_F(DesktopDictation, AShortcutInToggleModeDictatesIntoTheFocusedEntryThroughAccessibility)
{
    // The application's shortcut list, wired to the model's trigger handlers as the application's own list is.
    GlobalShortcutManager shortcuts(*hotKeys, layouts, defaults_, executor_);
    shortcuts.onShortcutDown = [&] { model->dictation().handleDictationTrigger(true); };
    shortcuts.onShortcutUp = [&] { model->dictation().handleDictationTriggerRelease(); };
    auto const& shortcut = GlobalShortcut::defaultDictation();
    shortcuts.updateDictationShortcuts({ shortcut });
    model->shortcutMode = ShortcutMode::toggle;
    copyInTheWindow(earlierClipboard);

    dictate([&] { tapShortcut(shortcut, true); }, [&] { tapShortcut(shortcut, false); });

    auto const text = *model->dictation().transcript;
    expectSpokenSentence(text);
    EXPECT_EQ(window.state("entry").text, text);
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().insertionResult, "insertedViaAccessibility");
    EXPECT_EQ(window.keyEvents(), 0) << "the shortcut's keys went to its grab; nothing was typed or pasted";
    EXPECT_EQ(pasteboard.string(), earlierClipboard);
    clipboard->syncForTesting();
    EXPECT_EQ(window.paste("UTF8_STRING"), earlierClipboard);
}

// Right Ctrl stands in for Fn only alone: with another key it is the user's own shortcut (here a copy), and whatever
// its press began is taken back, even in toggle mode where nothing else would stop the microphone.
TEST_F(DesktopDictation, RightControlWithAnotherKeyIsTheUsersShortcutAndDictatesNothing)
{
    model->shortcutMode = ShortcutMode::toggle;
    window.focus("entry");
    auto const rightControl = x11::x11KeyCode(events::StandInFunctionKeyTaps::rightControlKeyCode).value();
    auto const c = unsigned(XKeysymToKeycode(typist, XStringToKeysym("c")));
    std::vector<std::pair<unsigned, bool>> const copy { { rightControl, true }, { c, true }, { c, false },
        { rightControl, false } };
    for (auto const& [code, down] : copy) {
        XTestFakeKeyEvent(typist, code, down ? True : False, CurrentTime);
    }
    XSync(typist, False);
    hotKeys->syncForTesting();

    ASSERT_TRUE(runUntil([&] {
        return *model->dictation().dictationStatus == DictationStatus::phase(DictationStatus::Phase::cancelled);
    })) << "still "
        << (*model->dictation().isRecording ? "recording" : "idle");
    EXPECT_FALSE(*model->dictation().isRecording);
    EXPECT_TRUE(model->library().history->empty());
    EXPECT_EQ(window.state("entry").text, "");

    // Right Ctrl alone still starts a dictation.
    holdToTalkKey(true);
    holdToTalkKey(false);
    EXPECT_TRUE(runUntil([&] { return *model->dictation().isRecording; })) << model->authorizationMessage->value_or("");
    model->dictation().cancelDictation();
}

// Thousands of accessible objects in the window, before its fields: the field comes from the window's focus report,
// not from a search of its tree at the press and at every result.
TEST_F(DesktopDictation, AWindowOfThousandsOfObjectsTakesTheDictationThroughAccessibility)
{
    ManyButtons const buttons { window, 3000 };
    window.focus("view");
    window.focus("entry");

    dictateHoldingRightControl();

    auto const text = *model->dictation().transcript;
    expectSpokenSentence(text);
    EXPECT_EQ(window.state("entry").text, text);
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().insertionResult, "insertedViaAccessibility");
    EXPECT_EQ(atspi->focusSearchesForTesting(), 0U);
}

// The entry has had the focus since before the backend connected (the window's reset gave it), so no report names
// it: the window is asked for its focused element, which a walk of its thousands of objects would not reach in time.
TEST_F(DesktopDictation, AFieldFocusedBeforeTheBackendListenedIsFoundInAWindowOfThousandsOfObjects)
{
    ManyButtons const buttons { window, 3000 }; // the entry keeps the focus the window's reset gave it

    dictateHoldingRightControl();

    auto const text = *model->dictation().transcript;
    expectSpokenSentence(text);
    EXPECT_EQ(window.state("entry").text, text);
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().insertionResult, "insertedViaAccessibility");
    EXPECT_EQ(window.keyEvents(), 0) << "written through AT-SPI: nothing typed or pasted";
}

TEST_F(DesktopDictation, InAPasswordEntryTheTextIsPastedNeverWrittenThroughAccessibility)
{
    copyInTheWindow(earlierClipboard);
    focusOnceTheBackendListens("password", "AXSecureTextField");
    auto const password = focusedElement();
    for (char const* name : { accessibility::attribute::value, accessibility::attribute::selectedTextRange }) {
        EXPECT_FALSE(atspi->copyAttributeValue(password, name).ok()) << "AT-SPI refuses to read " << name;
        EXPECT_NE(atspi->setAttributeValue(password, name, std::string("x")), accessibility::AXError::success)
            << "and to write " << name;
    }

    dictateHoldingRightControl();

    // No field was captured, so nothing was written or typed into it: the last step pastes, as it does anywhere.
    auto const text = *model->dictation().transcript;
    expectSpokenSentence(text);
    EXPECT_EQ(window.state("password").text, text);
    EXPECT_EQ(window.keyEvents(), 2) << "one paste keystroke (V down and up) brought the text";
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().insertionResult, "pasted");
    ASSERT_TRUE(runUntil([&] {
        clipboard->syncForTesting();
        return pasteboard.string() == std::optional<std::string>(earlierClipboard);
    })) << "the earlier text comes back once the window has fetched the paste";
    EXPECT_EQ(window.paste("UTF8_STRING"), earlierClipboard);
}

} // namespace
} // namespace lumora
