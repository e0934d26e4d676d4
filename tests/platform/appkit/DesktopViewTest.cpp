/*
 * Drives the desktop page as a user would and compares what it shows with what the simulated
 * applications hold. The fixture launches two applications and keeps the elements it adds; tests
 * find page nodes by ids built from element identities or process numbers. Effects are checked
 * both ways: focusing, typing and pressing on the page must reach the desktop, and changes made on
 * the desktop must show on the page. The selection parser is also tested on its own, with a table
 * of texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/accessibility/Utf16.hpp"
#include "platform/appkit/DesktopView.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::appkit {
namespace {

using accessibility::Element;
using accessibility::Range;
using accessibility::SimulatedElementSpec;
using events::InputEvent;

// The desktop surface with an editor (one field) and a sign-in form (a login and a secure password), this
// application in front.
class DesktopViewTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the page exists before the first application
    // does and has to pick up each launch and each added element afterwards.
    DesktopViewTest()
    {
        editor = desktop.workspace().launch({ "com.example.editor", "Éditeur" });
        body = desktop.accessibility().addElement(
            editor->processIdentifier(), SimulatedElementSpec::textField("Bonjour"));
        // Launched with neither identifier nor name, so the page must make a title from the
        // process number.
        signIn = desktop.workspace().launch({ std::nullopt, std::nullopt });
        login = desktop.accessibility().addElement(signIn->processIdentifier(), SimulatedElementSpec::textField("moi"));
        password = desktop.accessibility().addElement(
            signIn->processIdentifier(), SimulatedElementSpec::secureField("s3cr3t-valeur"));
        desktop.accessibility().addElement(signIn->processIdentifier(), SimulatedElementSpec::staticText("Étiquette"));
    }

    ui::NodeRef field(Element element) { return page.byId("desktop-field-" + std::to_string(element.identity)); }
    ui::NodeRef selection(Element element)
    {
        return page.byId("desktop-selection-" + std::to_string(element.identity));
    }
    // A missing value reads as an empty string here, so this helper cannot tell the two apart.
    std::string text(Element element) { return desktop.accessibility().state(element).value.value_or(""); }
    Range selected(Element element) { return desktop.accessibility().state(element).selection; }

    // The clock, executor, desktop, graph and page are each built from the one before, so their
    // relative order must stay; destruction runs in reverse.
    ManualClock clock;
    MainExecutor main { clock };
    SimulatedDesktop desktop { main };
    std::shared_ptr<SimulatedApplication> editor, signIn;
    Element body, login, password;
    ui::ViewGraph graph { DesktopView { &desktop } };
    ui::Inspector page { graph, { 640, 560 } };
};

TEST_F(DesktopViewTest, ShowsEachApplicationWithItsFieldsAndNeverASecureText)
{
    EXPECT_TRUE(page.hasText("Éditeur"));
    EXPECT_TRUE(page.hasText("Application sans nom (" + std::to_string(signIn->processIdentifier()) + ")"));
    EXPECT_EQ(field(body).value(), "Bonjour");
    EXPECT_EQ(field(login).value(), "moi");
    EXPECT_EQ(field(password).kind(), ui::NodeKind::secureField);
    EXPECT_EQ(field(password).value(), "");
    EXPECT_FALSE(page.hasText("Étiquette")) << "only text fields are shown";
    // Searches the whole rendered page for the start of the password, since an empty field value
    // alone would not show that the text is absent elsewhere.
    EXPECT_EQ(renderHtml(page.root()).find("s3cr3t"), std::string::npos);

    signIn->terminate();
    EXPECT_FALSE(page.exists([&](ui::Node const& n) {
        return n.identity.find("desktop-field-" + std::to_string(login.identity)) != std::string::npos;
    }));
}

TEST_F(DesktopViewTest, AClickIntoAFieldBringsItsApplicationForwardWithTheFieldFocused)
{
    // Launching the two applications has left this one in front.
    EXPECT_EQ(desktop.workspace().frontmostApplication(), desktop.workspace().currentApplication());
    field(login).focus();
    EXPECT_EQ(desktop.workspace().frontmostApplication(), signIn);
    EXPECT_EQ(desktop.accessibility().focusedElement(signIn->processIdentifier()), login);
    EXPECT_TRUE(desktop.events().applicationActive() == false) << "physical input now goes to the other application";

    page.byId("desktop-front-" + std::to_string(editor->processIdentifier())).press();
    EXPECT_EQ(desktop.workspace().frontmostApplication(), editor);
    // The button is disabled once its application is in front.
    EXPECT_FALSE(page.byId("desktop-front-" + std::to_string(editor->processIdentifier())).enabled());
}

TEST_F(DesktopViewTest, TypingOnThePageAndSyntheticKeysBothShowInTheField)
{
    field(body).focus();
    field(body).type("Bonjour à tous");
    EXPECT_EQ(text(body), "Bonjour à tous");
    // Counted in UTF-16 units: the text has 14, with "à" as one, where UTF-8 would give 15 bytes.
    EXPECT_EQ(selected(body), (Range { 14, 0 })) << "caret after what was typed";
    // Against the previous text, the four units from position 3 are gone, so the caret lands at 3
    // and not at the end, 10.
    field(body).type("Bon à tous");
    EXPECT_EQ(selected(body), (Range { 3, 0 })) << "the removed part leaves the caret where it was";

    // The event's text goes in at the caret left at 3: "Bon", then "jour", then " à tous".
    desktop.keyboard().post({ 0, true, accessibility::toUtf16("jour") }, events::SyntheticKeyboard::Tap::hid);
    EXPECT_EQ(field(body).value(), "Bonjour à tous");
}

TEST_F(DesktopViewTest, TheSelectionIsSetInUtf16UnitsAndClamped)
{
    selection(body).type("3, 4");
    EXPECT_EQ(selected(body), (Range { 3, 4 }));
    EXPECT_EQ(selection(body).value(), "3, 4");
    // "Bonjour" has 7 units, so a selection from 5 can hold at most 7 - 5 = 2; the start is kept
    // and the length is cut.
    selection(body).type("5, 99");
    EXPECT_EQ(selected(body), (Range { 5, 2 }));
    // Text that does not parse must leave the earlier selection in place, not reset it.
    selection(body).type("n'importe quoi");
    EXPECT_EQ(selected(body), (Range { 5, 2 })) << "unchanged";
}

struct SelectionTextCase {
    char const* name;
    char const* text;
    // Empty when the text must be refused.
    std::optional<Range> range;
};

class DesktopSelectionText : public ::testing::TestWithParam<SelectionTextCase> { };

TEST_P(DesktopSelectionText, Parses) { EXPECT_EQ(DesktopView::parseSelection(GetParam().text), GetParam().range); }

// The last argument names each case after its first field, so names must be unique and made of
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, DesktopSelectionText,
    ::testing::Values(SelectionTextCase { "LocationAndLength", "12, 5", Range { 12, 5 } },
        SelectionTextCase { "CaretOnly", " 7 ", Range { 7, 0 } },
        SelectionTextCase { "NoSpaces", "0,3", Range { 0, 3 } },
        SelectionTextCase { "Negative", "-1, 2", std::nullopt },
        SelectionTextCase { "ThreeNumbers", "1, 2, 3", std::nullopt }, SelectionTextCase { "Empty", "", std::nullopt },
        SelectionTextCase { "Words", "deux", std::nullopt }, SelectionTextCase { "TrailingComma", "4,", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

// The Fn key and mouse buttons are held while the pointer is down on them and let go when it comes up; a press from
// the keyboard or an assistive tool is a tap.
TEST_F(DesktopViewTest, TheFnKeyAndMouseButtonsAreHeldOnlyWhileThePointerIsDown)
{
    page.byId("desktop-fn").hold(true);
    page.byId("desktop-mouse-3").hold(true);
    main.runUntilIdle();
    EXPECT_EQ(page.byId("desktop-fn").accessibility().value, "maintenu");
    EXPECT_TRUE(desktop.isFunctionKeyHeld());
    EXPECT_TRUE(desktop.isMouseButtonHeld(3));

    page.byId("desktop-fn").hold(false);
    page.byId("desktop-mouse-3").hold(false);
    main.runUntilIdle();
    EXPECT_EQ(page.byId("desktop-fn").accessibility().value, "relâché");
    // A press sends both the down and the up change, so nothing is held afterwards.
    page.byId("desktop-fn").press();
    main.runUntilIdle();
    EXPECT_FALSE(desktop.isFunctionKeyHeld());
    // The whole sequence is compared, so order counts: the two holds, the two releases in the same
    // order, then the pair from the tap. Flags drop back to 0 when the key comes up.
    EXPECT_EQ(desktop.events().keyWindowEvents(),
        (std::vector<InputEvent> { { InputEvent::Type::flagsChanged, 63, events::functionFlag, 0 },
            { InputEvent::Type::otherMouseDown, 0, 0, 3 }, { InputEvent::Type::flagsChanged, 63, 0, 0 },
            { InputEvent::Type::otherMouseUp, 0, 0, 3 },
            { InputEvent::Type::flagsChanged, 63, events::functionFlag, 0 },
            { InputEvent::Type::flagsChanged, 63, 0, 0 } }));
}

TEST_F(DesktopViewTest, AddressesTheDesktopWasAskedToOpenAreListedWithTheAnswer)
{
    EXPECT_FALSE(page.hasText("Adresses ouvertes"));
    desktop.workspace().openURL("mailto:a@example.com");
    // Affects later calls only: the first address must keep the answer it was given.
    desktop.workspace().setOpenURLSucceeds(false);
    desktop.workspace().openURL("https://example.com");
    EXPECT_TRUE(page.hasText("mailto:a@example.com — ouverte"));
    EXPECT_TRUE(page.hasText("https://example.com — refusée"));
}

} // namespace
} // namespace lumora::appkit
