#include "platform/accessibility/Utf16.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::accessibility {
namespace {

// A field's offsets are UTF-16 units: the length counted without converting is the converted text's, ill-formed
// bytes included, and the conversion goes back to the same text where the text is well formed.
TEST(Utf16, LengthIsTheConvertedTextsAndTheConversionRoundTrips)
{
    struct Case {
        char const* name;
        std::string text;
        bool wellFormed;
    };
    std::vector<Case> const cases {
        { "empty", "", true },
        { "ASCII", "Bonjour", true },
        { "accented", "déjà vu, à côté", true },
        { "beyond the BMP", "😀 et 𝄞", true },
        { "ill-formed bytes",
            "a\xFF"
            "b\xC3",
            false },
        { "truncated four-byte sequence", "x\xF0\x9F\x98", false },
        { "surrogate encoded in UTF-8", "\xED\xA0\x80", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const units = toUtf16(c.text);
        EXPECT_EQ(utf16Length(c.text), static_cast<std::int64_t>(units.size()));
        if (c.wellFormed) {
            EXPECT_EQ(toUtf8(units), c.text);
        }
    }
    EXPECT_EQ(toUtf16("😀").size(), 2u);
    EXPECT_EQ(toUtf16("a\xFF"
                      "b"),
        u"a\uFFFDb");
}

} // namespace
} // namespace lumora::accessibility
