// The Accessibility conformance suite on the simulated desktop, and the scripting only the simulated desktop offers.
#include "platform/accessibility/AccessibilityConformance.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumora::accessibility {
namespace {

// The process that owns the elements in these tests, and the one the suite asks for its focused
// element.
constexpr appkit::ProcessIdentifier editorPid = 2001;

// A text field focused in an editor, with its text and selection.
struct SimulatedAccessibilityBackend {
    Accessibility& accessibility() { return desktop; }
    appkit::ProcessIdentifier pid() const { return editorPid; }
    Element focusField(std::string text, Range selection)
    {
        auto spec = SimulatedElementSpec::textField(std::move(text), selection);
        // The window is added first because the field's spec needs it as parent; the suite climbs
        // from the field to this "AXWindow" role.
        spec.parent = desktop.addElement(editorPid, SimulatedElementSpec::container("AXWindow"));
        auto const field = desktop.addElement(editorPid, std::move(spec));
        desktop.focus(editorPid, field);
        return field;
    }
    Element focusStaticText(std::string text)
    {
        auto const element = desktop.addElement(editorPid, SimulatedElementSpec::staticText(std::move(text)));
        desktop.focus(editorPid, element);
        return element;
    }
    Element focusSecureField(std::string text)
    {
        auto spec = SimulatedElementSpec::secureField(std::move(text));
        // Selects seven units, the length of the text the suite passes, so that the selected text
        // is withheld from a real selection and not just absent.
        spec.selection = { 0, 7 };
        auto const element = desktop.addElement(editorPid, spec);
        desktop.focus(editorPid, element);
        return element;
    }
    // The simulated desktop has no keyboard grabs: a held combination takes the focus from nobody.
    void holdKeyCombination(bool) { }

    SimulatedAccessibility desktop;
};

// The simulated desktop's trust and faults.
class SimulatedAccessibilityTest : public ::testing::Test {
protected:
    SimulatedAccessibility desktop;
    // Added to the desktop above, which must therefore be declared first. The caret stands after
    // the three letters.
    Element field = desktop.addElement(editorPid, SimulatedElementSpec::textField("abc", { 3, 0 }));
};

TEST_F(SimulatedAccessibilityTest, UntrustedEveryCallIsRefused)
{
    desktop.setTrusted(false);
    EXPECT_EQ(desktop.copyAttributeValue(field, attribute::value).error, AXError::apiDisabled);
    EXPECT_EQ(desktop.isAttributeSettable(field, attribute::value).error, AXError::apiDisabled);
    EXPECT_EQ(desktop.setAttributeValue(field, attribute::value, std::string("x")), AXError::apiDisabled);
    // state() looks at the element directly, without the trust check, so it can show that the
    // refused write changed nothing.
    EXPECT_EQ(desktop.state(field).value, "abc");
}

TEST_F(SimulatedAccessibilityTest, ScriptedFaults)
{
    // The fault is tied to one attribute of one element, and a read of it then fails with
    // cannotComplete.
    desktop.faults(field).readErrors.insert(attribute::numberOfCharacters);
    EXPECT_EQ(desktop.copyAttributeValue(field, attribute::numberOfCharacters).error, AXError::cannotComplete);

    // The read still succeeds but holds a string where a range belongs, which is why readers must
    // check the type before using the value.
    desktop.faults(field).wrongTyped[attribute::selectedTextRange] = std::string("3");
    EXPECT_EQ(std::get<std::string>(desktop.copyAttributeValue(field, attribute::selectedTextRange).value), "3");

    // A write can report success and change nothing, so success alone does not prove that the text
    // arrived.
    desktop.faults(field).writesIgnored = true;
    EXPECT_EQ(desktop.setAttributeValue(field, attribute::selectedText, std::string("d")), AXError::success);
    EXPECT_EQ(desktop.state(field).value, "abc") << "accepted, not applied";
}

TEST_F(SimulatedAccessibilityTest, AnElementWithoutValueShowsTheWrittenTextSelected)
{
    // With nullopt the field has no value at all, which differs from an empty string: reading it
    // gives noValue. A write to the selected text can be read back there, while the value stays
    // missing.
    auto const bare = desktop.addElement(editorPid, SimulatedElementSpec::textField(std::nullopt));
    EXPECT_EQ(desktop.copyAttributeValue(bare, attribute::value).error, AXError::noValue);
    EXPECT_EQ(desktop.setAttributeValue(bare, attribute::selectedText, std::string("dit")), AXError::success);
    EXPECT_EQ(desktop.copyAttributeValue(bare, attribute::value).error, AXError::noValue);
    EXPECT_EQ(std::get<std::string>(desktop.copyAttributeValue(bare, attribute::selectedText).value), "dit");
}

TEST_F(SimulatedAccessibilityTest, KeyboardEditsTheFocusedFieldByWholeCharacters)
{
    desktop.state(field).value = "a😀";
    // "a" takes one unit and the emoji two, so 3 is the end of the text.
    desktop.state(field).selection = { 3, 0 };
    desktop.focus(editorPid, field);
    EXPECT_TRUE(desktop.deleteBackward(editorPid));
    EXPECT_EQ(desktop.state(field).value, "a") << "a surrogate pair goes as one";
    // Typed at the caret after "a", this gives "abc"; selecting { 1, 1 } then marks the "b", and
    // deleting it leaves "ac" with the caret at 1.
    EXPECT_TRUE(desktop.typeText(editorPid, u"bc"));
    desktop.state(field).selection = { 1, 1 };
    EXPECT_TRUE(desktop.deleteBackward(editorPid));
    EXPECT_EQ(desktop.state(field).value, "ac") << "a selection goes, nothing before it";
    EXPECT_EQ(desktop.state(field).selection, (Range { 1, 0 }));
    // With no focused element there is nowhere to type, and typeText says so by returning false.
    desktop.focus(editorPid, std::nullopt);
    EXPECT_FALSE(desktop.typeText(editorPid, u"x"));
}

} // namespace
} // namespace lumora::accessibility

namespace lumora::accessibility::conformance {
// Stands in the suite's own namespace because the macro looks up the names that the registration
// declared there. It runs the whole suite on the simulated backend.
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, AccessibilityConformance, SimulatedAccessibilityBackend);
} // namespace lumora::accessibility::conformance
