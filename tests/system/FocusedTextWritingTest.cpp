#include "system/FocusedTextTarget.hpp"

#include "platform/accessibility/Utf16.hpp"
#include "system/DesktopFixture.hpp"
#include "system/SyntheticTyping.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using accessibility::Range;
using accessibility::SimulatedElementSpec;
using events::KeyboardEvent;
namespace ax = accessibility::attribute;

class FocusedTextWritingTest : public ::testing::Test, protected test::DesktopFixture {
protected:
    std::shared_ptr<FocusedTextTarget> captureText(std::string text, Range selection)
    {
        field = focusText(std::move(text), selection);
        auto target = FocusedTextTarget::captureFocusedField(access());
        EXPECT_TRUE(target);
        return target;
    }
    // The Unicode strings of the key-downs posted, "⌫" for each Backspace.
    std::vector<std::string> typed() const
    {
        std::vector<std::string> downs;
        for (auto const& [event, tap] : keyboard.posted()) {
            if (event.keyDown) {
                downs.push_back(
                    event.keyCode == events::backspaceKeyCode ? "⌫" : accessibility::toUtf8(event.unicodeString));
            }
        }
        return downs;
    }
    Range selection() const { return fields.state(field).selection; }

    accessibility::Element field;
};

TEST_F(FocusedTextWritingTest, AnAccessibilityWriteReplacesTheSelectionAndIsVerified)
{
    auto const target = captureText("Bonjour monde", { 8, 5 });
    EXPECT_TRUE(target->writeSelectedText("tout le monde"));
    EXPECT_EQ(text(field), "Bonjour tout le monde");
    EXPECT_FALSE(target->writeSelectedText("")) << "an empty text";
}

struct WriteCase {
    char const* name;
    std::function<void(test::DesktopFixture&, accessibility::Element)> arrange;
    bool written;
};

class WriteVerification : public FocusedTextWritingTest, public ::testing::WithParamInterface<WriteCase> { };

TEST_P(WriteVerification, Outcome)
{
    auto const target = captureText("abc", { 3, 0 });
    GetParam().arrange(*this, field);
    EXPECT_EQ(target->writeSelectedText("xyz"), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteVerification,
    ::testing::Values(WriteCase { "Applied", [](auto&, auto) {}, true },
        WriteCase { "AcceptedNotApplied",
            [](test::DesktopFixture& d, accessibility::Element f) { d.fields.faults(f).writesIgnored = true; }, false },
        WriteCase { "AcceptedNotAppliedButTextAlreadyThere",
            [](test::DesktopFixture& d, accessibility::Element f) {
                d.fields.state(f).value = "xyz";
                d.fields.faults(f).writesIgnored = true;
            },
            false },
        WriteCase { "CapitalisedByTheField",
            [](test::DesktopFixture& d, accessibility::Element f) {
                d.fields.setChangeHandler([&d, f] {
                    if (d.fields.state(f).value == "abcxyz") {
                        d.fields.state(f).value = "abcXyz";
                    }
                });
            },
            true },
        WriteCase { "AcceptedNotAppliedButTextAlreadyThereInAnotherCase",
            [](test::DesktopFixture& d, accessibility::Element f) {
                d.fields.state(f).value = "XYZ";
                d.fields.faults(f).writesIgnored = true;
            },
            false },
        WriteCase { "ChangedToSomethingElse",
            [](test::DesktopFixture& d, accessibility::Element f) {
                d.fields.setChangeHandler([&d, f] {
                    if (d.fields.state(f).value == "abcxyz") {
                        d.fields.state(f).value = "abcxy";
                    }
                });
            },
            false },
        WriteCase { "NoValueButShownSelected",
            [](test::DesktopFixture& d, accessibility::Element f) { d.fields.state(f).value = std::nullopt; }, true },
        WriteCase { "NoValueNothingShown",
            [](test::DesktopFixture& d, accessibility::Element f) {
                d.fields.state(f).value = std::nullopt;
                d.fields.faults(f).writesIgnored = true;
            },
            false },
        WriteCase { "SelectedTextNotSettable",
            [](test::DesktopFixture& d, accessibility::Element f) { d.fields.state(f).selectedTextSettable = false; },
            false },
        WriteCase { "FocusMovedInTheApplication",
            [](test::DesktopFixture& d, accessibility::Element) {
                d.focusText("other", { 0, 0 });
            },
            false },
        WriteCase { "AnotherApplicationInFrontStillWritten",
            [](test::DesktopFixture& d, accessibility::Element) {
                d.workspace.activate(d.workspace.launch({ "com.example.mail", "Mail" }));
            },
            true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FocusedTextWritingTest, TypingGoesInChunksOfTwentyUnitsWithoutSplittingCharacters)
{
    auto const target = captureText("", { 0, 0 });
    std::string const plain(45, 'a');
    EXPECT_TRUE(target->typeText(plain));
    EXPECT_EQ(typed(), (std::vector<std::string> { std::string(20, 'a'), std::string(20, 'a'), "aaaaa" }));
    EXPECT_EQ(text(field), plain);

    // 19 units, then an astral character (2 units) and a family emoji (11 units) that must not be cut.
    keyboard.clearPosted();
    std::string const family = "👨‍👩‍👧‍👦";
    std::string const mixed = std::string(19, 'b') + "𝄞" + family + "c";
    EXPECT_TRUE(target->typeText(mixed));
    EXPECT_EQ(typed(), (std::vector<std::string> { std::string(19, 'b'), "𝄞" + family + "c" }));
    EXPECT_EQ(unicodeChunks(std::string(19, 'b') + family + family, 20),
        (std::vector<std::string> { std::string(19, 'b'), family, family }));
    EXPECT_EQ(unicodeChunks("👨‍👩‍👧‍👦👨‍👩‍👧‍👦", 5),
        (std::vector<std::string> { family, family }))
        << "a character longer than the limit is a chunk of its own";
}

TEST_F(FocusedTextWritingTest, EmptyTextsAndFailuresToType)
{
    auto const target = captureText("", { 0, 0 });
    EXPECT_FALSE(target->typeText(""));
    EXPECT_TRUE(typeUnicodeText(keyboard, ""));
    EXPECT_TRUE(postBackspaces(keyboard, 0));
    EXPECT_TRUE(keyboard.posted().empty());

    keyboard.failCreationAfter(3);
    EXPECT_FALSE(target->typeText(std::string(30, 'a')));
    EXPECT_EQ(typed(), (std::vector<std::string> { std::string(20, 'a') })) << "the first chunk stays typed";

    workspace.activate(workspace.currentApplication());
    EXPECT_FALSE(target->typeText("a")) << "another application in front";
}

TEST(TextEditDeltaTest, ByUserPerceivedCharacters)
{
    EXPECT_EQ(textEditDelta("hello world!", "hello wo rld"), (TextEditDelta { 4, " rld" }));
    EXPECT_EQ(textEditDelta("hello", "hello world"), (TextEditDelta { 0, " world" }));
    EXPECT_EQ(textEditDelta("café", "cafe"), (TextEditDelta { 1, "e" }));
    EXPECT_EQ(textEditDelta("e\u0301", "e"), (TextEditDelta { 1, "e" })) << "a combining accent is one character";
}

TEST_F(FocusedTextWritingTest, LiveKeyboardUpdatesDeleteOnlyWhatChanged)
{
    auto const target = captureText("Note: ", { 6, 0 });
    ASSERT_TRUE(target->canInsertLive());
    EXPECT_TRUE(target->retypeInsertedText("hello world!", ""));
    EXPECT_EQ(text(field), "Note: hello world!");

    keyboard.clearPosted();
    EXPECT_TRUE(target->retypeInsertedText("hello wo rld", "hello world!")) << "12 → 8 shared";
    EXPECT_EQ(typed(), (std::vector<std::string> { "⌫", "⌫", "⌫", "⌫", " rld" }));
    EXPECT_EQ(text(field), "Note: hello wo rld");

    keyboard.clearPosted();
    EXPECT_TRUE(target->retypeInsertedText("hello wo rld again", "hello wo rld"));
    EXPECT_EQ(typed(), (std::vector<std::string> { " again" })) << "an extension posts no Backspace";
}

TEST_F(FocusedTextWritingTest, ALiveUpdateAfterTheCaretMovedChangesNothing)
{
    auto const target = captureText("Note: ", { 6, 0 });
    ASSERT_TRUE(target->retypeInsertedText("abc", ""));
    fields.state(field).selection = { 2, 0 };
    keyboard.clearPosted();
    EXPECT_FALSE(target->retypeInsertedText("abd", "abc"));
    EXPECT_FALSE(target->replaceInsertedText("abd", "abc"));
    EXPECT_TRUE(keyboard.posted().empty());
    EXPECT_EQ(text(field), "Note: abc");

    workspace.activate(workspace.currentApplication());
    fields.state(field).selection = { 9, 0 };
    EXPECT_FALSE(target->retypeInsertedText("abd", "abc")) << "no longer in front";
}

TEST_F(FocusedTextWritingTest, ALiveKeyboardUpdateOverTheSelectedPreviousTextLosesNothingOfTheUsers)
{
    auto const target = captureText("Note: ", { 6, 0 });
    ASSERT_TRUE(target->retypeInsertedText("hello world", ""));
    fields.state(field).selection = { 6, 11 };
    EXPECT_TRUE(target->retypeInsertedText("hello there", "hello world"));
    EXPECT_EQ(text(field), "Note: hello there");

    fields.state(field).selection = { 6, 11 };
    fields.faults(field).writesIgnored = true;
    keyboard.clearPosted();
    EXPECT_FALSE(target->retypeInsertedText("hello", "hello there")) << "the selection cannot be collapsed";
    EXPECT_TRUE(keyboard.posted().empty());
    EXPECT_EQ(text(field), "Note: hello there");
}

TEST_F(FocusedTextWritingTest, LiveAccessibilityUpdatesReplaceThePreviousText)
{
    auto const target = captureText("Note:  end", { 6, 0 });
    ASSERT_TRUE(target->replaceInsertedText("bonjour 😀", ""));
    EXPECT_EQ(text(field), "Note: bonjour 😀 end");
    ASSERT_TRUE(target->replaceInsertedText("bonsoir", "bonjour 😀")) << "the caret after it, in UTF-16 units";
    EXPECT_EQ(text(field), "Note: bonsoir end");
    fields.state(field).selection = { 6, 7 };
    ASSERT_TRUE(target->replaceInsertedText("salut", "bonsoir")) << "the previous text selected";
    EXPECT_EQ(text(field), "Note: salut end");

    fields.state(field).selectedRangeSettable = false;
    EXPECT_FALSE(target->replaceInsertedText("hello", "salut"));
}

struct LiveCase {
    char const* name;
    Range captured;
    std::function<void(test::DesktopFixture&, accessibility::Element)> arrange;
    bool live;
};

class CanInsertLive : public FocusedTextWritingTest, public ::testing::WithParamInterface<LiveCase> { };

TEST_P(CanInsertLive, Outcome)
{
    auto const target = captureText("abcdef", GetParam().captured);
    GetParam().arrange(*this, field);
    EXPECT_EQ(target->canInsertLive(), GetParam().live);
}

INSTANTIATE_TEST_SUITE_P(Table, CanInsertLive,
    ::testing::Values(LiveCase { "Caret", { 3, 0 }, [](auto&, auto) {}, true },
        LiveCase { "Selection", { 3, 1 }, [](auto&, auto) {}, false },
        LiveCase { "CaretMoved", { 3, 0 },
            [](test::DesktopFixture& d, accessibility::Element f) {
                d.fields.state(f).selection = { 4, 0 };
            },
            false },
        LiveCase { "RangeNotSettable", { 3, 0 },
            [](test::DesktopFixture& d, accessibility::Element f) { d.fields.state(f).selectedRangeSettable = false; },
            false },
        LiveCase { "SettableQuestionFails", { 3, 0 },
            [](test::DesktopFixture& d, accessibility::Element f) {
                d.fields.faults(f).readErrors.insert(ax::selectedText);
            },
            false },
        LiveCase { "OtherApplicationInFront", { 3, 0 },
            [](test::DesktopFixture& d, accessibility::Element) {
                d.workspace.activate(d.workspace.currentApplication());
            },
            false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FocusedTextWritingTest, FocusAndSelectionChecks)
{
    auto const target = captureText("abcdef", { 2, 2 });
    EXPECT_TRUE(target->isStillFocused());
    EXPECT_TRUE(target->isSelectionUnchanged());
    fields.state(field).selection = { 2, 3 };
    EXPECT_FALSE(target->isSelectionUnchanged());

    workspace.activate(workspace.launch({ "com.example.mail", "Mail" }));
    EXPECT_FALSE(target->isStillFocused());
    EXPECT_TRUE(target->isFocusedInTargetApplication());
    fields.focus(editor->processIdentifier(), std::nullopt);
    EXPECT_FALSE(target->isFocusedInTargetApplication());
}

} // namespace
} // namespace lumora
