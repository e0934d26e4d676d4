#include <gtest/gtest.h>

#include <string>

#include "TypedKeys.hpp"
#include "platform/ui/detail/TypedTextMerge.hpp"

// A page's edit of the text it saw lands in the field's text as another page has changed it meanwhile.

namespace lumora::ui::detail {
namespace {

struct MergeCase {
    char const* name;
    char const* base;
    char const* edited;
    char const* current;
    char const* merged;
};

class TypedTextMerge : public ::testing::TestWithParam<MergeCase> { };

TEST_P(TypedTextMerge, KeepsBothPagesEdits)
{
    auto const& c = GetParam();
    EXPECT_EQ(mergeTypedText(c.base, c.edited, c.current), c.merged);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedTextMerge,
    ::testing::Values(MergeCase { "unchanged_meanwhile", "hello", "hello!", "hello", "hello!" },
        MergeCase { "own_before_the_others", "hello world", "hello, world", "hello world!", "hello, world!" },
        MergeCase { "own_after_the_others", "ab", "abX", "Yab", "YabX" },
        MergeCase { "both_typed_at_one_place", "", "h", "w", "wh" },
        MergeCase { "deleted_beside_an_insertion", "abc", "ac", "abXc", "aXc" },
        MergeCase { "deleted_what_the_other_replaced", "one two", "one ", "one three", "one " },
        MergeCase { "nothing_of_its_own", "abc", "abc", "abcd", "abcd" },
        MergeCase { "a_character_never_split", "é", "è", "éa", "èa" },
        MergeCase { "after_a_multibyte_insertion", "ab", "abc", "aéb", "aébc" }),
    [](auto const& info) { return info.param.name; });

// Two pages typing at the end of the text each saw, and seeing the field's text only now and then: every key of each
// reaches the text, each page's in the order typed.
TEST(TypedTextMergeRace, InterleavedTypingLosesNoKeyAndKeepsEachPagesOrder)
{
    std::string const typedByFirst = "abcdefghij", typedBySecond = "0123456789";
    std::string field, first, second; // the model's text, and what each page shows
    for (std::size_t i = 0; i < typedByFirst.size(); ++i) {
        for (auto* page : { &first, &second }) {
            auto const key = (page == &first ? typedByFirst : typedBySecond)[i];
            auto const base = *page;
            *page += key;
            field = mergeTypedText(base, *page, field);
        }
        if (i % 3 == 2)
            first = second = field; // an answer shows both pages the field's text
    }
    ASSERT_EQ(field.size(), 20u) << field;
    EXPECT_TRUE(ui::testing::keysInOrder(field, typedByFirst)) << field;
    EXPECT_TRUE(ui::testing::keysInOrder(field, typedBySecond)) << field;
}

} // namespace
} // namespace lumora::ui::detail
