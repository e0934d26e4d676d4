// One suite for every Accessibility backend, so the simulated desktop cannot drift from a desktop backend.
#include "platform/accessibility/SimulatedAccessibility.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumora::accessibility {
namespace {

constexpr appkit::ProcessIdentifier editorPid = 2001;

// A text field focused in an editor, with its text and selection.
struct SimulatedAccessibilityBackend {
    Accessibility& accessibility() { return desktop; }
    Element focusField(std::string text, Range selection)
    {
        auto spec = SimulatedElementSpec::textField(std::move(text), selection);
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

    SimulatedAccessibility desktop;
};

template <typename Backend>
class AccessibilityConformance : public ::testing::Test {
protected:
    Backend backend;
    Accessibility& ax() { return backend.accessibility(); }
    std::string text(Element element, char const* attribute)
    {
        auto const answer = ax().copyAttributeValue(element, attribute);
        EXPECT_TRUE(answer.ok()) << attribute;
        auto const* value = std::get_if<std::string>(&answer.value);
        return value ? *value : "<not a string>";
    }
    Range range(Element element)
    {
        auto const answer = ax().copyAttributeValue(element, attribute::selectedTextRange);
        auto const* value = std::get_if<Range>(&answer.value);
        return answer.ok() && value ? *value : Range { -1, -1 };
    }
};

using Backends = ::testing::Types<SimulatedAccessibilityBackend>;
TYPED_TEST_SUITE(AccessibilityConformance, Backends);

TYPED_TEST(AccessibilityConformance, TheApplicationNamesItsFocusedElementWhoseParentLeadsUp)
{
    auto const field = this->backend.focusField("hello", { 5, 0 });
    auto const focused
        = this->ax().copyAttributeValue(this->ax().applicationElement(editorPid), attribute::focusedUIElement);
    ASSERT_TRUE(focused.ok());
    EXPECT_EQ(std::get<Element>(focused.value), field) << "the same element, by identity";

    auto const parent = this->ax().copyAttributeValue(field, attribute::parent);
    ASSERT_TRUE(parent.ok());
    EXPECT_NE(std::get<Element>(parent.value), field);
    EXPECT_EQ(this->text(std::get<Element>(parent.value), attribute::role), "AXWindow");
}

TYPED_TEST(AccessibilityConformance, TextRangesCountUtf16Units)
{
    // "é" is one unit, "😀" two.
    auto const field = this->backend.focusField("é😀 ab", { 1, 2 });
    EXPECT_EQ(this->text(field, attribute::value), "é😀 ab");
    EXPECT_EQ(this->text(field, attribute::selectedText), "😀");
    EXPECT_EQ(this->range(field), (Range { 1, 2 }));
    auto const count = this->ax().copyAttributeValue(field, attribute::numberOfCharacters);
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(std::get<std::int64_t>(count.value), 6);

    auto const piece = this->ax().copyParameterizedAttributeValue(field, attribute::stringForRange, Range { 3, 3 });
    ASSERT_TRUE(piece.ok());
    EXPECT_EQ(std::get<std::string>(piece.value), " ab");
    EXPECT_EQ(this->ax().copyParameterizedAttributeValue(field, attribute::stringForRange, Range { 4, 9 }).error,
        AXError::illegalArgument)
        << "a range past the end";
    EXPECT_EQ(this->ax().copyParameterizedAttributeValue(field, attribute::stringForRange, std::string("0-1")).error,
        AXError::illegalArgument)
        << "a parameter that is not a range";
}

TYPED_TEST(AccessibilityConformance, WritingTheSelectedTextReplacesTheSelectionAndLeavesTheCaretAfterIt)
{
    auto const field = this->backend.focusField("Hello world", { 6, 5 });
    ASSERT_TRUE(this->ax().isAttributeSettable(field, attribute::selectedText).value);
    EXPECT_EQ(
        this->ax().setAttributeValue(field, attribute::selectedText, std::string("tout le monde")), AXError::success);
    EXPECT_EQ(this->text(field, attribute::value), "Hello tout le monde");
    EXPECT_EQ(this->range(field), (Range { 19, 0 }));

    EXPECT_EQ(this->ax().setAttributeValue(field, attribute::selectedTextRange, Range { 0, 5 }), AXError::success);
    EXPECT_EQ(this->text(field, attribute::selectedText), "Hello");
    EXPECT_EQ(this->ax().setAttributeValue(field, attribute::selectedText, std::int64_t(3)), AXError::illegalArgument);
}

TYPED_TEST(AccessibilityConformance, AStaticTextCannotBeWritten)
{
    auto const label = this->backend.focusStaticText("Total");
    for (char const* name : { attribute::value, attribute::selectedText, attribute::selectedTextRange }) {
        auto const settable = this->ax().isAttributeSettable(label, name);
        EXPECT_TRUE(settable.ok()) << name;
        EXPECT_FALSE(settable.value) << name;
    }
    EXPECT_NE(this->ax().setAttributeValue(label, attribute::selectedText, std::string("x")), AXError::success);
    EXPECT_EQ(this->text(label, attribute::value), "Total");
}

// The simulated desktop's trust and faults.
class SimulatedAccessibilityTest : public ::testing::Test {
protected:
    SimulatedAccessibility desktop;
    Element field = desktop.addElement(editorPid, SimulatedElementSpec::textField("abc", { 3, 0 }));
};

TEST_F(SimulatedAccessibilityTest, UntrustedEveryCallIsRefused)
{
    desktop.setTrusted(false);
    EXPECT_EQ(desktop.copyAttributeValue(field, attribute::value).error, AXError::apiDisabled);
    EXPECT_EQ(desktop.isAttributeSettable(field, attribute::value).error, AXError::apiDisabled);
    EXPECT_EQ(desktop.setAttributeValue(field, attribute::value, std::string("x")), AXError::apiDisabled);
    EXPECT_EQ(desktop.state(field).value, "abc");
}

TEST_F(SimulatedAccessibilityTest, ScriptedFaults)
{
    desktop.faults(field).readErrors.insert(attribute::numberOfCharacters);
    EXPECT_EQ(desktop.copyAttributeValue(field, attribute::numberOfCharacters).error, AXError::cannotComplete);

    desktop.faults(field).wrongTyped[attribute::selectedTextRange] = std::string("3");
    EXPECT_EQ(std::get<std::string>(desktop.copyAttributeValue(field, attribute::selectedTextRange).value), "3");

    desktop.faults(field).writesIgnored = true;
    EXPECT_EQ(desktop.setAttributeValue(field, attribute::selectedText, std::string("d")), AXError::success);
    EXPECT_EQ(desktop.state(field).value, "abc") << "accepted, not applied";
}

TEST_F(SimulatedAccessibilityTest, AnElementWithoutValueShowsTheWrittenTextSelected)
{
    auto const bare = desktop.addElement(editorPid, SimulatedElementSpec::textField(std::nullopt));
    EXPECT_EQ(desktop.copyAttributeValue(bare, attribute::value).error, AXError::noValue);
    EXPECT_EQ(desktop.setAttributeValue(bare, attribute::selectedText, std::string("dit")), AXError::success);
    EXPECT_EQ(desktop.copyAttributeValue(bare, attribute::value).error, AXError::noValue);
    EXPECT_EQ(std::get<std::string>(desktop.copyAttributeValue(bare, attribute::selectedText).value), "dit");
}

TEST_F(SimulatedAccessibilityTest, ASecureFieldNeverExposesItsText)
{
    auto spec = SimulatedElementSpec::secureField("hunter2");
    spec.selection = { 0, 7 };
    auto const password = desktop.addElement(editorPid, spec);
    EXPECT_EQ(desktop.copyAttributeValue(password, attribute::value).error, AXError::noValue);
    EXPECT_EQ(desktop.copyAttributeValue(password, attribute::selectedText).error, AXError::noValue);
    EXPECT_EQ(desktop.copyParameterizedAttributeValue(password, attribute::stringForRange, Range { 0, 3 }).error,
        AXError::noValue);
}

TEST_F(SimulatedAccessibilityTest, KeyboardEditsTheFocusedFieldByWholeCharacters)
{
    desktop.state(field).value = "a😀";
    desktop.state(field).selection = { 3, 0 };
    desktop.focus(editorPid, field);
    EXPECT_TRUE(desktop.deleteBackward(editorPid));
    EXPECT_EQ(desktop.state(field).value, "a") << "a surrogate pair goes as one";
    EXPECT_TRUE(desktop.typeText(editorPid, u"bc"));
    desktop.state(field).selection = { 1, 1 };
    EXPECT_TRUE(desktop.deleteBackward(editorPid));
    EXPECT_EQ(desktop.state(field).value, "ac") << "a selection goes, nothing before it";
    EXPECT_EQ(desktop.state(field).selection, (Range { 1, 0 }));
    desktop.focus(editorPid, std::nullopt);
    EXPECT_FALSE(desktop.typeText(editorPid, u"x"));
}

} // namespace
} // namespace lumora::accessibility
