// One suite for every Accessibility backend, so the simulated desktop cannot drift from a desktop backend. A backend's
// test helper offers accessibility(), pid() of the application whose fields it focuses, focusField(),
// focusStaticText() and focusSecureField(), which give the focus to such an element of that application and return it,
// and holdKeyCombination(bool), which holds down or releases a key combination that another client has grabbed, as the
// application's own shortcuts are.
#pragma once

#include "platform/accessibility/Accessibility.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumora::accessibility::conformance {

// Typed fixture that takes its backend as a parameter. Each test gets a new Backend, so focus and
// text do not carry over from one test to the next. Tests must write this-> before members, since
// the base class depends on the template parameter.
template <typename Backend>
class AccessibilityConformance : public ::testing::Test {
protected:
    Backend backend;
    Accessibility& ax() { return backend.accessibility(); }
    // Reads an attribute expected to be a string. A failed read is reported without ending the
    // test, and a value of another type comes back as a marker text, so the caller's comparison
    // fails instead of std::get throwing.
    std::string text(Element element, char const* attribute)
    {
        auto const answer = ax().copyAttributeValue(element, attribute);
        EXPECT_TRUE(answer.ok()) << attribute;
        auto const* value = std::get_if<std::string>(&answer.value);
        return value ? *value : "<not a string>";
    }
    // Reads the selection as a location and a length. A failed read or a value that is no range
    // gives { -1, -1 }, which no real selection equals.
    Range range(Element element)
    {
        auto const answer = ax().copyAttributeValue(element, attribute::selectedTextRange);
        auto const* value = std::get_if<Range>(&answer.value);
        return answer.ok() && value ? *value : Range { -1, -1 };
    }
};

// The tests below are only patterns until a backend's test file instantiates the suite with its
// own type.
TYPED_TEST_SUITE_P(AccessibilityConformance);

TYPED_TEST_P(AccessibilityConformance, TheApplicationNamesItsFocusedElementWhoseParentsLeadToItsWindow)
{
    auto const field = this->backend.focusField("hello", { 5, 0 });
    auto const focused = this->ax().copyAttributeValue(
        this->ax().applicationElement(this->backend.pid()), attribute::focusedUIElement);
    ASSERT_TRUE(focused.ok());
    EXPECT_EQ(std::get<Element>(focused.value), field) << "the same element, by identity";

    // Toolkits put groups between a field and its window.
    Element element = field;
    std::string role;
    // Climbs from the field at most four levels and stops at the first window, so a long or
    // circular parent chain cannot hang the test. A window found at the fourth step still passes.
    for (int level = 0; level < 4 && role != "AXWindow"; ++level) {
        auto const parent = this->ax().copyAttributeValue(element, attribute::parent);
        ASSERT_TRUE(parent.ok()) << "level " << level;
        // An element that names itself as its parent would never lead to a window.
        ASSERT_NE(std::get<Element>(parent.value), element);
        element = std::get<Element>(parent.value);
        role = this->text(element, attribute::role);
    }
    EXPECT_EQ(role, "AXWindow");
}

TYPED_TEST_P(AccessibilityConformance, TheFocusedFieldStaysFocusedWhileAGrabbedKeyCombinationIsHeld)
{
    auto const field = this->backend.focusField("hello", { 5, 0 });
    this->backend.holdKeyCombination(true);
    // The answer is taken while the combination is down but checked only after the release.
    auto const held = this->ax().copyAttributeValue(
        this->ax().applicationElement(this->backend.pid()), attribute::focusedUIElement);
    // Comes before the ASSERT, which leaves the test on failure and would otherwise leave the
    // combination held on the desktop.
    this->backend.holdKeyCombination(false);
    ASSERT_TRUE(held.ok()) << "a dictation started by a shortcut finds its field";
    EXPECT_EQ(std::get<Element>(held.value), field);
}

TYPED_TEST_P(AccessibilityConformance, TextRangesCountUtf16Units)
{
    // "é" is one unit, "😀" two.
    auto const field = this->backend.focusField("é😀 ab", { 1, 2 });
    EXPECT_EQ(this->text(field, attribute::value), "é😀 ab");
    EXPECT_EQ(this->text(field, attribute::selectedText), "😀");
    // The location skips one unit for "é", and the length of 2 covers the whole emoji.
    EXPECT_EQ(this->range(field), (Range { 1, 2 }));
    auto const count = this->ax().copyAttributeValue(field, attribute::numberOfCharacters);
    ASSERT_TRUE(count.ok());
    // One unit for "é", two for the emoji, and one each for the space, "a" and "b": 6.
    EXPECT_EQ(std::get<std::int64_t>(count.value), 6);

    // Units 3, 4 and 5 are the space, "a" and "b", so this range ends exactly at the end of the
    // text and is still valid.
    auto const piece = this->ax().copyParameterizedAttributeValue(field, attribute::stringForRange, Range { 3, 3 });
    ASSERT_TRUE(piece.ok());
    EXPECT_EQ(std::get<std::string>(piece.value), " ab");
    // Starts inside the text, but 4 + 9 = 13 lies beyond its 6 units. The backend must refuse it,
    // not shorten it.
    EXPECT_EQ(this->ax().copyParameterizedAttributeValue(field, attribute::stringForRange, Range { 4, 9 }).error,
        AXError::illegalArgument)
        << "a range past the end";
    EXPECT_EQ(this->ax().copyParameterizedAttributeValue(field, attribute::stringForRange, std::string("0-1")).error,
        AXError::illegalArgument)
        << "a parameter that is not a range";
}

TYPED_TEST_P(AccessibilityConformance, WritingTheSelectedTextReplacesTheSelectionAndLeavesTheCaretAfterIt)
{
    // Location 6 and length 5 select "world".
    auto const field = this->backend.focusField("Hello world", { 6, 5 });
    ASSERT_TRUE(this->ax().isAttributeSettable(field, attribute::selectedText).value);
    EXPECT_EQ(
        this->ax().setAttributeValue(field, attribute::selectedText, std::string("tout le monde")), AXError::success);
    EXPECT_EQ(this->text(field, attribute::value), "Hello tout le monde");
    // The replacement starts at 6 and is 13 units long, so the caret stands at 19 with nothing
    // selected.
    EXPECT_EQ(this->range(field), (Range { 19, 0 }));

    EXPECT_EQ(this->ax().setAttributeValue(field, attribute::selectedTextRange, Range { 0, 5 }), AXError::success);
    EXPECT_EQ(this->text(field, attribute::selectedText), "Hello");
    // A number is no text to insert, so the type is refused even though the attribute can be set.
    EXPECT_EQ(this->ax().setAttributeValue(field, attribute::selectedText, std::int64_t(3)), AXError::illegalArgument);
}

TYPED_TEST_P(AccessibilityConformance, AStaticTextCannotBeWritten)
{
    auto const label = this->backend.focusStaticText("Total");
    for (char const* name : { attribute::value, attribute::selectedText, attribute::selectedTextRange }) {
        auto const settable = this->ax().isAttributeSettable(label, name);
        // Asking whether the attribute can be set must succeed; the refusal is in the answer, not
        // in an error.
        EXPECT_TRUE(settable.ok()) << name;
        EXPECT_FALSE(settable.value) << name;
    }
    // Any error will do, so backends may differ in the code they return; the text read next must
    // be unchanged.
    EXPECT_NE(this->ax().setAttributeValue(label, attribute::selectedText, std::string("x")), AXError::success);
    EXPECT_EQ(this->text(label, attribute::value), "Total");
}

TYPED_TEST_P(AccessibilityConformance, ASecureFieldNeverExposesItsText)
{
    auto const password = this->backend.focusSecureField("hunter2");
    EXPECT_EQ(this->text(password, attribute::subrole), "AXSecureTextField");
    // Reported as a missing value, through the plain attributes and the ranged read alike.
    EXPECT_EQ(this->ax().copyAttributeValue(password, attribute::value).error, AXError::noValue);
    EXPECT_EQ(this->ax().copyAttributeValue(password, attribute::selectedText).error, AXError::noValue);
    // The range lies within the seven characters, so the error cannot come from its bounds.
    EXPECT_EQ(this->ax().copyParameterizedAttributeValue(password, attribute::stringForRange, Range { 0, 3 }).error,
        AXError::noValue);
}

// A new test must be added to this list too: googletest compares it with the tests defined above
// and stops on a mismatch.
REGISTER_TYPED_TEST_SUITE_P(AccessibilityConformance, TheApplicationNamesItsFocusedElementWhoseParentsLeadToItsWindow,
    TheFocusedFieldStaysFocusedWhileAGrabbedKeyCombinationIsHeld, TextRangesCountUtf16Units,
    WritingTheSelectedTextReplacesTheSelectionAndLeavesTheCaretAfterIt, AStaticTextCannotBeWritten,
    ASecureFieldNeverExposesItsText);

} // namespace lumora::accessibility::conformance
