#include "engine/foundation/TokenIds.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velquor {
namespace {

struct KeyCase {
    char const* name;
    char const* key;
    std::optional<std::int64_t> id;
};

class TokenIdKeys : public testing::TestWithParam<KeyCase> { };

TEST_P(TokenIdKeys, AnOptionalSignAndDigitsWithinSixtyFourBits) { EXPECT_EQ(tokenIdOf(GetParam().key), GetParam().id); }

INSTANTIATE_TEST_SUITE_P(TokenIds, TokenIdKeys,
    testing::Values(KeyCase { "Plain", "7", 7 }, KeyCase { "Plus", "+7", 7 }, KeyCase { "LeadingZeros", "007", 7 },
        KeyCase { "Negative", "-1", -1 }, KeyCase { "TrailingLetter", "7a", std::nullopt },
        KeyCase { "Empty", "", std::nullopt }, KeyCase { "SignOnly", "-", std::nullopt },
        KeyCase { "Blank", " 7", std::nullopt }, KeyCase { "Largest", "9223372036854775807", INT64_MAX },
        KeyCase { "Smallest", "-9223372036854775808", INT64_MIN },
        KeyCase { "PastSixtyFourBits", "9223372036854775808", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

struct DuplicateKeyCase {
    char const* name;
    char const* document;
    std::string piece;
};

class DuplicateKeys : public testing::TestWithParam<DuplicateKeyCase> { };

TEST_P(DuplicateKeys, ThePlainSpellingWinsElseTheFirstInByteOrder)
{
    auto const pieces = piecesByTokenId(nlohmann::json::parse(GetParam().document));
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 1u);
    EXPECT_EQ(pieces->at(7), GetParam().piece);
}

INSTANTIATE_TEST_SUITE_P(TokenIds, DuplicateKeys,
    testing::Values(DuplicateKeyCase { "PlainAfterZeros", R"({"07": "zero", "7": "plain"})", "plain" },
        DuplicateKeyCase { "PlainBeforePlus", R"({"7": "plain", "+7": "plus"})", "plain" },
        DuplicateKeyCase { "PlusBeforeZeros", R"({"07": "zero", "+7": "plus"})", "plus" },
        DuplicateKeyCase { "TwoZeroForms", R"({"007": "two", "07": "one"})", "two" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TokenIds, OnlyAnObjectOfStringsHasPieces)
{
    EXPECT_FALSE(piecesByTokenId(nlohmann::json::parse(R"(["a"])")));
    EXPECT_FALSE(piecesByTokenId(nlohmann::json::parse(R"({"1": "a", "x": 2})")));
    auto const skipped = piecesByTokenId(nlohmann::json::parse(R"({"1": "a", "x": "b", "": "c"})"));
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->size(), 1u);
}

} // namespace
} // namespace velquor
