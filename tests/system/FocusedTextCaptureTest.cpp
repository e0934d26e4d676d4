#include "system/FocusedTextTarget.hpp"

#include "platform/text/TextFolding.hpp"
#include "system/DesktopFixture.hpp"
#include "system/FocusedTextDenyLists.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using accessibility::Address;
using accessibility::Range;
using accessibility::SimulatedElementSpec;
namespace ax = accessibility::attribute;

// Digits repeating, so that any piece tells where it came from.
std::string digits(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += char('0' + i % 10);
    }
    return text;
}

class FocusedTextCaptureTest : public ::testing::Test, protected test::DesktopFixture {
protected:
    std::shared_ptr<FocusedTextTarget> capture() { return FocusedTextTarget::captureFocusedField(access()); }
};

struct AroundCase {
    char const* name;
    std::size_t length;
    Range selection;
    bool reportsCount;
    Range prefix;
    Range suffix;
    bool fullyCaptured;
};

class CaptureAround : public FocusedTextCaptureTest, public ::testing::WithParamInterface<AroundCase> { };

TEST_P(CaptureAround, ReadsBoundedTextOnBothSides)
{
    auto const& c = GetParam();
    auto const text = digits(c.length);
    auto spec = SimulatedElementSpec::textField(text, c.selection);
    spec.reportsNumberOfCharacters = c.reportsCount;
    focus(spec);

    auto const target = capture();
    ASSERT_TRUE(target);
    auto const& context = target->context;
    EXPECT_EQ(context.prefix, text.substr(std::size_t(c.prefix.location), std::size_t(c.prefix.length)));
    EXPECT_EQ(context.suffix, text.substr(std::size_t(c.suffix.location), std::size_t(c.suffix.length)));
    EXPECT_EQ(context.isFullyCaptured, c.fullyCaptured);
    EXPECT_EQ(
        context.selectionRange, (FocusedTextContext::SelectionRange { c.selection.location, c.selection.length }));
    EXPECT_TRUE(context.isEditable);
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureAround,
    ::testing::Values(AroundCase { "Caret100Of300", 300, { 100, 0 }, true, { 0, 100 }, { 100, 200 }, true },
        AroundCase { "Caret2000Of5000", 5000, { 2000, 0 }, true, { 1488, 512 }, { 2000, 512 }, false },
        AroundCase { "CaretAt512", 600, { 512, 0 }, true, { 0, 512 }, { 512, 88 }, true },
        AroundCase { "CaretAt513", 600, { 513, 0 }, true, { 1, 512 }, { 513, 87 }, false },
        AroundCase { "Exactly512After", 522, { 5, 5 }, true, { 0, 5 }, { 10, 512 }, true },
        AroundCase { "513After", 523, { 5, 5 }, true, { 0, 5 }, { 10, 512 }, false },
        AroundCase { "NoCharacterCount", 300, { 100, 0 }, false, { 0, 100 }, { 100, 0 }, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FocusedTextCaptureTest, ALongSelectionKeeps4096CharactersAndTheReportedRange)
{
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "é";
    }
    focusText(text, { 0, 5000 });
    auto const target = capture();
    ASSERT_TRUE(target);
    EXPECT_EQ(text::graphemeCount(target->context.selectedText), 4096U);
    EXPECT_EQ(target->context.selectionRange.length, 5000);
}

TEST_F(FocusedTextCaptureTest, RecordsTheApplicationAndTheFieldKind)
{
    auto nameless = workspace.launch({ "com.example.nameless", std::nullopt });
    auto spec = SimulatedElementSpec::textField("x", { 1, 0 });
    spec.subrole = "AXSearchField";
    auto const field = fields.addElement(nameless->processIdentifier(), spec);
    fields.focus(nameless->processIdentifier(), field);
    workspace.activate(nameless);

    auto const target = capture();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->context.application, (FocusedApplication { "Application", "com.example.nameless" }));
    EXPECT_EQ(target->context.fieldKind, FocusedFieldKind::search);
    EXPECT_EQ(target->processIdentifier, nameless->processIdentifier());
    EXPECT_EQ(target->element, field);
}

TEST(FocusedFieldKindTest, FromTheSubroleOnly)
{
    EXPECT_EQ(focusedFieldKind(std::nullopt), FocusedFieldKind::unknown);
    EXPECT_EQ(focusedFieldKind("AXContentList"), FocusedFieldKind::textArea);
    EXPECT_EQ(focusedFieldKind("AXTextArea"), FocusedFieldKind::textArea);
    EXPECT_EQ(focusedFieldKind("AXTextField"), FocusedFieldKind::textField);
    EXPECT_EQ(focusedFieldKind("AXSecureTextField"), FocusedFieldKind::secure);
    EXPECT_EQ(focusedFieldKind("axtextfield"), FocusedFieldKind::unknown);
}

struct RefusalCase {
    char const* name;
    std::function<void(test::DesktopFixture&)> arrange;
};

class CaptureRefusal : public FocusedTextCaptureTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(CaptureRefusal, CapturesNothing)
{
    focusText("hello", { 5, 0 });
    GetParam().arrange(*this);
    EXPECT_EQ(capture(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureRefusal,
    ::testing::Values(RefusalCase { "SecureField",
                          [](test::DesktopFixture& d) { d.focus(SimulatedElementSpec::secureField("hunter2")); } },
        RefusalCase {
            "StaticText", [](test::DesktopFixture& d) { d.focus(SimulatedElementSpec::staticText("Total")); } },
        RefusalCase { "OwnApplication",
            [](test::DesktopFixture& d) {
                auto const own = d.workspace.currentApplication();
                auto const field = d.fields.addElement(own->processIdentifier(), SimulatedElementSpec::textField("x"));
                d.fields.focus(own->processIdentifier(), field);
                d.workspace.activate(own);
            } },
        RefusalCase { "Untrusted", [](test::DesktopFixture& d) { d.fields.setTrusted(false); } },
        RefusalCase { "NoFocusedElement",
            [](test::DesktopFixture& d) { d.fields.focus(d.editor->processIdentifier(), std::nullopt); } },
        RefusalCase { "RangeOfAnotherType",
            [](test::DesktopFixture& d) {
                auto const field = *d.fields.focusedElement(d.editor->processIdentifier());
                d.fields.faults(field).wrongTyped[ax::selectedTextRange] = std::int64_t(5);
            } },
        RefusalCase { "NoApplicationInFront", [](test::DesktopFixture& d) { d.editor->terminate(); } }),
    [](auto const& info) { return std::string(info.param.name); });

// A field inside a chain of `depth` containers, the outermost exposing `address` as "AXURL".
class DocumentAddress : public FocusedTextCaptureTest {
protected:
    std::optional<std::string> capturedAt(
        int levelsAbove, accessibility::Value address, char const* attribute = ax::url)
    {
        std::optional<accessibility::Element> parent;
        for (int level = levelsAbove; level >= 1; --level) {
            auto spec = SimulatedElementSpec::container("AXGroup", parent);
            if (level == levelsAbove) {
                spec.attributes[attribute] = address;
            }
            parent = fields.addElement(editor->processIdentifier(), spec);
        }
        auto spec = SimulatedElementSpec::textField("x");
        spec.parent = parent;
        focus(spec);
        auto const target = capture();
        return target ? target->context.documentURL : std::optional<std::string>("<no capture>");
    }
};

TEST_F(DocumentAddress, FoundThreeLevelsUp)
{
    EXPECT_EQ(capturedAt(3, Address { "https://docs.example.com/d/1" }), "https://docs.example.com/d/1");
}

TEST_F(DocumentAddress, AStringAddressCountsToo)
{
    EXPECT_EQ(capturedAt(1, std::string("http://example.com/a"), ax::document), "http://example.com/a");
}

TEST_F(DocumentAddress, NotFoundOnTheThirteenthElement)
{
    EXPECT_EQ(capturedAt(11, Address { "https://example.com/" }), "https://example.com/") << "the twelfth";
    EXPECT_EQ(capturedAt(12, Address { "https://example.com/" }), std::nullopt);
}

TEST_F(DocumentAddress, AFileAddressIsIgnored)
{
    EXPECT_EQ(capturedAt(1, Address { "file:///Users/ana/notes.txt" }, ax::document), std::nullopt);
}

TEST(FocusedTextContextTest, DocumentHost)
{
    FocusedTextContext context;
    EXPECT_EQ(context.documentHost(), std::nullopt);
    context.documentURL = "https://Docs.Example.com/path";
    EXPECT_EQ(context.documentHost(), "Docs.Example.com");
}

struct DenyCase {
    char const* name;
    std::optional<std::string> subject;
    std::string pattern;
    bool denied;
};

class ApplicationDenyList : public ::testing::TestWithParam<DenyCase> { };

TEST_P(ApplicationDenyList, Matches)
{
    auto const& c = GetParam();
    std::optional<FocusedApplication> const application = FocusedApplication { "App", c.subject };
    EXPECT_EQ(isApplicationDenied(application, { "com.other.app", c.pattern }), c.denied);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplicationDenyList,
    ::testing::Values(DenyCase { "Exact", "com.bank.app", "com.bank.app", true },
        DenyCase { "CaseAndSpaces", "com.Bank.App", "  COM.BANK.APP\n", true },
        DenyCase { "WildcardBelow", "com.bank.app", "com.bank.*", true },
        DenyCase { "WildcardNotBare", "com.bank", "com.bank.*", false },
        DenyCase { "WildcardNotPrefixLabel", "com.banking.app", "com.bank.*", false },
        DenyCase { "NoPrefixWithoutWildcard", "com.bank.app", "com.bank", false },
        DenyCase { "NoIdentifier", std::nullopt, "com.bank.*", false }),
    [](auto const& info) { return std::string(info.param.name); });

class WebDenyList : public ::testing::TestWithParam<DenyCase> { };

TEST_P(WebDenyList, Matches)
{
    auto const& c = GetParam();
    EXPECT_EQ(isWebPageDenied(c.subject, { "other.org", c.pattern }), c.denied);
}

INSTANTIATE_TEST_SUITE_P(Table, WebDenyList,
    ::testing::Values(DenyCase { "Host", "https://bank.com/login", " Bank.COM ", true },
        DenyCase { "Subdomain", "https://www.bank.com/", "bank.com", true },
        DenyCase { "PartialLabel", "https://mybank.com/", "bank.com", false },
        DenyCase { "PatternWithPath", "https://bank.com/other", "bank.com/login", true },
        DenyCase { "LeadingSlashes", "https://bank.com/", "//bank.com/x", true },
        DenyCase { "SchemePrefix", "https://bank.com/login?x=1", "https://bank.com/login", true },
        DenyCase { "SchemePrefixOnly", "https://www.bank.com/login", "https://bank.com", false },
        DenyCase { "NoAddress", std::nullopt, "bank.com", false },
        DenyCase { "NoHost", "bank.com", "bank.com", false }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
