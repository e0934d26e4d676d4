#include <gtest/gtest.h>

#include "platform/text/RelativeDateText.hpp"

namespace lumora::text {
namespace {

using namespace std::chrono_literals;

struct RelativeCase {
    std::string name;
    std::chrono::seconds offset;
    std::string locale;
    std::string expected;
};

class RelativeDate : public ::testing::TestWithParam<RelativeCase> { };

TEST_P(RelativeDate, NamesTheLargestWholeUnitInFull)
{
    Date const now = Date {} + 800'000'000s;
    EXPECT_EQ(relativeDateText(now + GetParam().offset, now, GetParam().locale), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Text, RelativeDate,
    ::testing::Values(RelativeCase { "now", 0s, "en_US", "now" },
        RelativeCase { "secondsAgo", -20s, "en_US", "20 seconds ago" },
        RelativeCase { "hoursAgo", -3h - 59min, "en_US", "3 hours ago" },
        RelativeCase { "yesterday", -26h, "en_US", "yesterday" }, RelativeCase { "hier", -26h, "fr_FR", "hier" },
        RelativeCase { "ilYaTroisHeures", -3h, "fr_FR", "il y a 3 heures" },
        RelativeCase { "inTwoWeeks", 15 * 24h, "en_US", "in 2 weeks" },
        RelativeCase { "lastYear", -400 * 24h, "en_US", "last year" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace lumora::text
