// AT-SPI under the test desktop: the shared Accessibility conformance suite on our GTK window, then what only a real
// toolkit shows (a multi-line view, the password entry's own account of what it received).
#include "platform/accessibility/AtspiAccessibility.hpp"
#include "desktop/DesktopSession.hpp"
#include "platform/accessibility/AccessibilityConformance.hpp"
#include "platform/accessibility/Utf16.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace lumora::accessibility {
namespace {

// The test desktop's accessibility bus, reached through its session bus; the window starts before the library does.
std::unique_ptr<AtspiAccessibility> connectToTestDesktop(test::DesktopSession& session)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
    ::setenv("DISPLAY", session.display().c_str(), 1);
    auto accessibility = AtspiAccessibility::connect();
    if (!accessibility) {
        throw std::runtime_error("no accessibility bus on the test session bus");
    }
    return accessibility;
}

// The GTK window of the test desktop, reset before each test.
struct AtspiAccessibilityBackend {
    AtspiAccessibilityBackend()
        : session(test::DesktopSession::shared())
        , window(session.textWindow())
        , desktop(connectToTestDesktop(session))
    {
        window.reset();
        awaitApplication();
    }

    Accessibility& accessibility() { return *desktop; }
    appkit::ProcessIdentifier pid() const { return window.pid(); }
    Element focusField(std::string const& text, Range selection) { return focus("entry", text, selection); }
    Element focusStaticText(std::string const& text) { return focus("label", text, { 0, 0 }); }
    Element focusSecureField(std::string const& text) { return focus("password", text, { 0, utf16Length(text) }); }

    Element focus(std::string const& field, std::string const& text, Range selection)
    {
        window.set(field, text, selection.location, selection.location + selection.length);
        auto const focused
            = desktop->copyAttributeValue(desktop->applicationElement(pid()), attribute::focusedUIElement);
        if (!focused.ok()) {
            throw std::runtime_error("the window's " + field + " has no focus on the accessibility bus");
        }
        return std::get<Element>(focused.value);
    }

    // The window registers on the accessibility bus on its own after it starts; every query answers at once.
    void awaitApplication()
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (desktop->applicationElement(pid()).identity == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the text window never appeared on the accessibility bus");
            }
        }
    }

    test::DesktopSession& session;
    test::TextWindow& window;
    std::unique_ptr<AtspiAccessibility> desktop;
};

class AtspiDesktop : public ::testing::Test {
protected:
    AtspiAccessibilityBackend backend;
    Accessibility& ax() { return backend.accessibility(); }
};

TEST_F(AtspiDesktop, APasswordEntryIsNeitherReadNorWritten)
{
    auto const password = backend.focusSecureField("hunter2");
    EXPECT_EQ(ax().copyAttributeValue(password, attribute::selectedTextRange).error, AXError::noValue);
    EXPECT_EQ(ax().copyAttributeValue(password, attribute::numberOfCharacters).error, AXError::noValue);
    for (char const* name : { attribute::value, attribute::selectedText, attribute::selectedTextRange }) {
        EXPECT_FALSE(ax().isAttributeSettable(password, name).value) << name;
        EXPECT_NE(ax().setAttributeValue(password, name, std::string("x")), AXError::success) << name;
    }
    EXPECT_EQ(backend.window.state("password").text, "hunter2") << "the entry received nothing";
}

TEST_F(AtspiDesktop, AMultiLineViewIsATextAreaAndWritesArriveInTheWindowItself)
{
    auto const view = backend.focus("view", "ligne 1\nligne 2", { 8, 5 });
    EXPECT_EQ(std::get<std::string>(ax().copyAttributeValue(view, attribute::subrole).value), "AXTextArea");
    EXPECT_EQ(ax().setAttributeValue(view, attribute::selectedText, std::string("dernière")), AXError::success);
    auto const state = backend.window.state("view");
    EXPECT_EQ(state.text, "ligne 1\ndernière 2");
    EXPECT_EQ(state.selectionStart, 16);
    EXPECT_EQ(state.selectionEnd, 16) << "the caret after the written text";
}

} // namespace
} // namespace lumora::accessibility

namespace lumora::accessibility::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Atspi, AccessibilityConformance, AtspiAccessibilityBackend);
} // namespace lumora::accessibility::conformance
