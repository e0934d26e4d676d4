/*
 * Checks what EnglishTextNormalizer::normalize spells out as words (integers, decimals, ordinals
 * and clock times) and what it has to hand back untouched. A table of input and output pairs
 * drives one parameterized test, while two standalone tests put the same static call under a ten
 * megabyte text and under four threads at once. The tests share no state, so they can run in any
 * order.
 */
#include "engine/tts/text/EnglishTextNormalizer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace velquor {
namespace {

struct EnglishNumberCase {
    // Becomes the last part of the gtest test name, so it has to be unique in the table and made
    // of letters, digits or underscores.
    char const* name;
    std::string text;
    std::string normalized;
};

class EnglishNumbers : public testing::TestWithParam<EnglishNumberCase> { };

TEST_P(EnglishNumbers, BecomeWords)
{
    EXPECT_EQ(EnglishTextNormalizer::normalize(GetParam().text), GetParam().normalized);
}

// Rows with two equal strings fix the pass-through: a form that is refused comes back whole, so
// 3.14.15 does not turn into a spelled 3.14 with a rest. An integer with a leading zero is read
// digit by digit (007), any other as a quantity (2024). The last row splits its literal after \xFF
// because a hex escape swallows every hex digit that follows, the 7 included.
INSTANTIATE_TEST_SUITE_P(EnglishNormalization, EnglishNumbers,
    testing::Values(EnglishNumberCase { "NoDigits", "Nothing to do here.", "Nothing to do here." },
        EnglishNumberCase { "DottedMeridiem", "at 5:30 p.m. we", "at five thirty p m we" },
        EnglishNumberCase { "UpperMeridiem", "3:30 PM", "three thirty p m" },
        EnglishNumberCase { "JoinedMeridiem", "10:05am", "ten oh five a m" },
        EnglishNumberCase { "OClockMeridiem", "12:00 p.m.", "twelve o'clock p m" },
        EnglishNumberCase { "HourPastTwelve", "13:00 pm", "13:00 pm" },
        EnglishNumberCase { "ClockWithoutMeridiem", "3:45", "3:45" }, EnglishNumberCase { "Grouped", "1,234", "1,234" },
        EnglishNumberCase { "LetterBefore", "v2", "v2" }, EnglishNumberCase { "LetterAfter", "2x", "2x" },
        EnglishNumberCase { "Minus", "-5", "-five" }, EnglishNumberCase { "TwoDots", "3.14.15", "3.14.15" },
        EnglishNumberCase { "Decimal", "3.14", "three point one four" },
        EnglishNumberCase { "DecimalBelowOne", "0.5", "zero point five" },
        EnglishNumberCase { "UpperSuffix", "21ST", "21ST" }, EnglishNumberCase { "Ordinal", "21st", "twenty first" },
        EnglishNumberCase { "OrdinalTeen", "112th", "one hundred twelfth" },
        EnglishNumberCase { "OrdinalEleven", "11th", "eleventh" },
        EnglishNumberCase { "WrongSuffixes", "1th 2st 11st", "1th 2st 11st" },
        EnglishNumberCase { "Zero", "0", "zero" }, EnglishNumberCase { "LeadingZeros", "00", "zero zero" },
        EnglishNumberCase { "Agent", "007", "zero zero seven" }, EnglishNumberCase { "Integer", "42", "forty two" },
        EnglishNumberCase { "Year", "2024", "two thousand twenty four" },
        EnglishNumberCase { "PastSixtyFourBits", "12345678901234567890123", "12345678901234567890123" },
        EnglishNumberCase { "PastTheSpelledRange", "1000000000000000000", "1000000000000000000" },
        EnglishNumberCase { "OrdinalPastSixtyFourBits", "99999999999999999999th", "99999999999999999999th" },
        EnglishNumberCase { "Sentence", "12:05pm on the 3rd, 2.5 km, 007 and 42",
            "twelve oh five p m on the third, two point five km, zero zero seven and forty two" },
        EnglishNumberCase { "InvalidUtf8Around",
            "\xFF"
            "7\xC3",
            "\xFF"
            "seven\xC3" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(EnglishNormalization, ATenMegabyteTextKeepsEverythingButItsNumbers)
{
    std::string text;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        text += "Chapter 12 begins at 3:30 pm on the 4th floor. ";
        expected += "Chapter twelve begins at three thirty p m on the fourth floor. ";
    }
    // Each sentence is 47 bytes, so the thousand above make only 47,000; this tail without numbers
    // fills the text up to ten million and must come back unchanged.
    std::string words;
    while (text.size() + words.size() < 10'000'000) {
        words += "plain words ";
    }
    // A plain comparison inside EXPECT_TRUE, since EXPECT_EQ would print both huge strings on a
    // mismatch.
    EXPECT_TRUE(EnglishTextNormalizer::normalize(text + words) == expected + words);
}

TEST(EnglishNormalization, ThreadsNormaliseAtOnce)
{
    std::string const text = "At 9:30 am the 21st runner passed 3.5 km, 007 and 2024.";
    std::string const expected
        = "At nine thirty a m the twenty first runner passed three point five km, zero zero seven and two thousand "
          "twenty four.";
    constexpr int threads = 4;
    // Holds the workers until all four have arrived, so that their calls overlap. The count must
    // equal the number of threads started, or the waiting ones never wake.
    std::latch start(threads);
    std::atomic<int> matching { 0 };
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            start.arrive_and_wait();
            bool all = true;
            for (int round = 0; round < 50; ++round) {
                all = all && EnglishTextNormalizer::normalize(text) == expected;
            }
            matching += all ? 1 : 0;
        });
    }
    // The workers use the locals above by reference, so they must end before the count is read and
    // before the test returns.
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(matching.load(), threads);
}

} // namespace
} // namespace velquor
