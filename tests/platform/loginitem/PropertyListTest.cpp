/*
 * Checks the XML text made from a PropertyList tree and the values that must be refused. Trees are
 * built here from nested braces around booleans, integers, strings, arrays and dictionaries, and
 * xmlPropertyList turns a tree into one string. The accepted tree is compared as a whole text, so
 * order, tabs and line ends count; the refused ones must each throw a LoginItemError of the same
 * kind.
 */
#include "platform/loginitem/PropertyList.hpp"
#include "platform/loginitem/LoginItemError.hpp"

#include <gtest/gtest.h>

namespace lumora::loginitem {
namespace {

TEST(PropertyList, WritesSortedKeysNestedValuesAndEscapedText)
{
    // The keys are listed out of order on purpose, as the output must sort them. Strings are given
    // by their exact type because a bare text literal can convert to bool in C++.
    PropertyList const root { PropertyList::Dictionary {
        { "RunAtLoad", { true } },
        { "Label", { std::string("com.example.a&b <c>") } },
        { "ProgramArguments",
            { PropertyList::Array { { std::string("/usr/bin/open") }, { std::string("/Applications/É t") } } } },
        { "Empty", { PropertyList::Array {} } },
        { "Nested", { PropertyList::Dictionary { { "Count", { std::int64_t { -3 } } }, { "Off", { false } } } } },
        { "None", { PropertyList::Dictionary {} } },
    } };
    // Empty containers become a single closed tag, each nested level adds one tab, and the
    // outermost dict has none. The characters &, < and > turn into entities, while É passes
    // through unchanged.
    EXPECT_EQ(xmlPropertyList(root),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>Empty</key>\n"
        "\t<array/>\n"
        "\t<key>Label</key>\n"
        "\t<string>com.example.a&amp;b &lt;c&gt;</string>\n"
        "\t<key>Nested</key>\n"
        "\t<dict>\n"
        "\t\t<key>Count</key>\n"
        "\t\t<integer>-3</integer>\n"
        "\t\t<key>Off</key>\n"
        "\t\t<false/>\n"
        "\t</dict>\n"
        "\t<key>None</key>\n"
        "\t<dict/>\n"
        "\t<key>ProgramArguments</key>\n"
        "\t<array>\n"
        "\t\t<string>/usr/bin/open</string>\n"
        "\t\t<string>/Applications/É t</string>\n"
        "\t</array>\n"
        "\t<key>RunAtLoad</key>\n"
        "\t<true/>\n"
        "</dict>\n"
        "</plist>\n");
}

TEST(PropertyList, RefusesWhatXmlCannotCarry)
{
    struct Case {
        char const* name;
        PropertyList value;
    };
    // In UTF-8 the byte E9 announces two more bytes and C3 one more, but the text ends there; ED
    // A0 80 would decode to the surrogate U+D800. XML 1.0 cannot carry NUL or U+0001 even as a
    // character reference. The NUL key is built with its length, since a plain literal would stop
    // after k. The repeated key reaches the writer only because the dictionary keeps both pairs.
    Case const cases[] {
        { "text that is not UTF-8", { std::string("caf\xE9") } },
        { "a truncated sequence", { std::string("\xC3") } },
        { "an encoded surrogate", { std::string("\xED\xA0\x80") } },
        { "a control character", { std::string("a\x01") } },
        { "a key with a NUL", { PropertyList::Dictionary { { std::string("k\0", 2), { true } } } } },
        { "a repeated key", { PropertyList::Dictionary { { "k", { true } }, { "k", { false } } } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            xmlPropertyList(c.value);
            ADD_FAILURE() << "no LoginItemError thrown";
        } catch (LoginItemError const& error) {
            EXPECT_EQ(error.kind(), LoginItemError::Kind::invalidPropertyList);
        }
    }
    // Tab, line feed and carriage return are the control characters below U+0020 that XML 1.0 does
    // allow, so the refusal must not catch them.
    EXPECT_NO_THROW(xmlPropertyList({ std::string("tab\tline\ncr\r") }));
}

} // namespace
} // namespace lumora::loginitem
