/*
 * Checks two small functions behind the pages' texts: one removes repeated recognition hints and
 * caps the list, the other puts a duration into words.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/pages/DurationWording.hpp"
#include "ui/pages/RecognitionHints.hpp"

namespace lumora {
namespace {

TEST(RecognitionHintsTest, RepeatsGoExactlyAndAtMostAHundredStay)
{
    // The first occurrence keeps its place, and "A" survives beside "a" because case counts.
    EXPECT_EQ(uniqueRecognitionHints({ "a", "b", "a", "A" }), (std::vector<std::string> { "a", "b", "A" }));
    EXPECT_EQ(uniqueRecognitionHints({ "é", "e\u0301" }), (std::vector<std::string> { "é", "e\u0301" }))
        << "compared as given, not normalised";

    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i) {
        many.push_back("terme" + std::to_string(i));
    }
    auto const kept = uniqueRecognitionHints(many);
    EXPECT_EQ(kept, std::vector<std::string>(many.begin(), many.begin() + 100));

    // Repeats do not use up the hundred places.
    std::vector<std::string> repeated(150, "x");
    // The 150 copies of "x" shrink to one, which leaves 99 places for terme0 to terme98. Cutting
    // the list before removing repeats would leave "x" alone.
    repeated.insert(repeated.end(), many.begin(), many.end());
    EXPECT_EQ(uniqueRecognitionHints(repeated).size(), 100U);
    EXPECT_EQ(uniqueRecognitionHints(repeated).back(), "terme98");
}

TEST(DurationWordingTest, SecondsBelowTwoMinutesThenWholeMinutes)
{
    struct Row {
        std::int64_t seconds;
        char const* wording;
    };
    // The change of unit comes at 120 seconds, so 119 is still given in seconds. Minutes are
    // rounded down: 179 / 60 gives 2.
    for (auto const& row :
        { Row { 1, "1 secondes" }, Row { 90, "90 secondes" }, Row { 119, "119 secondes" }, Row { 120, "2 minutes" },
            Row { 150, "2 minutes" }, Row { 179, "2 minutes" }, Row { 1200, "20 minutes" } }) {
        EXPECT_EQ(durationWording(row.seconds), row.wording) << row.seconds;
    }
}

} // namespace
} // namespace lumora
