/*
 * Checks that UUID text is read strictly in one form and written in upper case, that random
 * identifiers carry the right marker bits, and that JSON conversion follows the same text form.
 * The parsing and JSON tests share one identifier spelled in both cases. Failed parsing gives an
 * empty optional, whereas failed JSON decoding throws.
 */
#include "platform/text/UUID.hpp"

#include <string>
#include <unordered_set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/JsonDecodeError.hpp"

namespace lumora {
namespace {

constexpr char const* upper = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
constexpr char const* lower = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";

TEST(UUID, ParsesEitherCaseAndPrintsUpperCase)
{
    auto const fromLower = UUID::parse(lower);
    auto const fromUpper = UUID::parse(upper);
    ASSERT_TRUE(fromLower);
    EXPECT_EQ(fromLower->uuidString(), upper);
    EXPECT_EQ(fromLower, fromUpper);
    // The first and last bytes show that storage follows the order of the text.
    EXPECT_EQ(fromLower->bytes()[0], 0xE6);
    EXPECT_EQ(fromLower->bytes()[15], 0x5F);
    EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UUID, RefusesOtherForms)
{
    // Most entries are one small change away from the valid form. The fifth keeps the length of 36
    // but shifts a hyphen. The last two pass explicit lengths, so that a NUL after or inside the
    // text reaches the parser and must be refused.
    for (std::string const& text : {
             std::string(""),
             std::string("E621E1F8C36C495A93FC0C247A3E6E5F"),
             std::string("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"),
             std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5G"),
             std::string("E621E1F8C-36C-495A-93FC-0C247A3E6E5F"),
             std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F "),
             std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5"),
             std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F\0", 37),
             std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E\0F", 36),
         }) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(UUID::parse(text), std::nullopt);
    }
}

TEST(UUID, RandomIdentifiersAreVersion4AndDistinct)
{
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 64; ++i) {
        auto const uuid = UUID::random();
        // The high half of byte 6 holds the version, and the top two bits of byte 8 hold the
        // variant, binary 10: 0x93 >> 6 is 2, for example.
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
        EXPECT_EQ(UUID::parse(uuid.uuidString()), uuid);
        EXPECT_TRUE(seen.insert(uuid).second);
    }
    auto const a = *UUID::parse("00000000-0000-0000-0000-000000000001");
    auto const b = *UUID::parse("00000000-0000-0000-0000-000000000002");
    EXPECT_LT(a, b);
    EXPECT_NE(std::hash<UUID> {}(a), std::hash<UUID> {}(b));
}

TEST(UUID, JsonIsTheUpperCaseString)
{
    auto const uuid = *UUID::parse(lower);
    nlohmann::json const encoded = uuid;
    EXPECT_EQ(encoded, upper);
    EXPECT_EQ(nlohmann::json(lower).get<UUID>(), uuid);

    // A value that is no string and a string that is no UUID must give different error kinds.
    // FAIL() covers the case where nothing is thrown.
    try {
        (void)nlohmann::json(42).get<UUID>();
        FAIL() << "expected JsonDecodeError";
    } catch (json::JsonDecodeError const& error) {
        EXPECT_EQ(error.kind(), json::JsonDecodeError::Kind::typeMismatch);
        EXPECT_EQ(error.expectedType(), "UUID");
    }
    try {
        (void)nlohmann::json("not-a-uuid").get<UUID>();
        FAIL() << "expected JsonDecodeError";
    } catch (json::JsonDecodeError const& error) {
        EXPECT_EQ(error.kind(), json::JsonDecodeError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), "UUID invalide : not-a-uuid");
    }
}

} // namespace
} // namespace lumora
