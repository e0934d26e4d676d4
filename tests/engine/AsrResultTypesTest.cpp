/*
 * Checks the value types around a transcription result: grouping token pieces into words, JSON in
 * both directions, the real-time factor, rescoring, configuration values and error texts.
 * Everything runs on values built in memory, with no model or audio file. The tables carry most of
 * the edge cases, while the single tests compare whole objects where they can, so a field lost on
 * the way shows up as inequality.
 */
#include <gtest/gtest.h>

#include "engine/asr/ASRConfig.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/ASRResult.hpp"
#include "engine/asr/WordTiming.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <system_error>

namespace velquor {
namespace {

struct WordsCase {
    char const* name;
    std::vector<TokenTiming> tokens;
    std::vector<WordTiming> words;
};

// Leaves the optional fields unset, which the JSON test relies on when it expects their keys to be
// missing.
ASRResult timedResult(std::string text, double duration, double processingTime)
{
    ASRResult result;
    result.text = std::move(text);
    result.confidence = 1.0F;
    result.duration = duration;
    result.processingTime = processingTime;
    return result;
}

// Id and confidence are fixed because a WordTiming in these tables consists only of text, start
// and end.
TokenTiming piece(std::string text, double start, double end) { return { std::move(text), 0, start, end, 0.5F }; }

class WordGrouping : public testing::TestWithParam<WordsCase> { };

TEST_P(WordGrouping, GroupsPiecesIntoWordsWithTheirTimes)
{
    // A word takes the start of its first contributing piece and the end of its last. The times
    // are carried over and not computed, so exact comparison of doubles works.
    EXPECT_EQ(buildWordTimings(GetParam().tokens), GetParam().words);
}

// A leading mark or space opens a word and one such mark is removed: "▁Hel" and "lo" become
// "Hello" from 0.0 to 0.3, and "▁▁x" keeps its second mark. Blank, pad and empty pieces are passed
// over, so "▁ab" and a later "c" still join. A lone mark adds no time: "ok" starts at 1.2, not at
// 1.0. Words of only spaces, tabs or no-break spaces (the bytes C2 A0) vanish, but a line break
// stays.
INSTANTIATE_TEST_SUITE_P(ASRResult, WordGrouping,
    testing::Values(WordsCase { "empty", {}, {} },
        WordsCase { "marksStartWords",
            { piece("▁Hel", 0.0, 0.2), piece("lo", 0.2, 0.3), piece("▁world", 0.4, 0.6), piece(",", 0.6, 0.7) },
            { { "Hello", 0.0, 0.3 }, { "world,", 0.4, 0.7 } } },
        WordsCase { "leadingPieceWithoutMarkOpensAWord", { piece("He", 0.1, 0.2), piece("y", 0.2, 0.3) },
            { { "Hey", 0.1, 0.3 } } },
        WordsCase { "leadingSpaceStartsAWordLikeTheMark",
            { piece("▁hi", 0.0, 0.1), piece(" there", 0.2, 0.4), piece("▁there", 0.5, 0.6) },
            { { "hi", 0.0, 0.1 }, { "there", 0.2, 0.4 }, { "there", 0.5, 0.6 } } },
        WordsCase { "blankPadAndEmptyDoNotSplit",
            { piece("▁ab", 0.0, 0.1), piece("<blank>", 0.1, 0.2), piece("", 0.2, 0.3), piece("<pad>", 0.3, 0.4),
                piece("c", 0.4, 0.5) },
            { { "abc", 0.0, 0.5 } } },
        WordsCase {
            "markAloneOpensAnEmptyWord", { piece("▁", 1.0, 1.1), piece("ok", 1.2, 1.4) }, { { "ok", 1.2, 1.4 } } },
        WordsCase { "onlyOneLeadingMarkIsRemoved", { piece("▁▁x", 0.0, 0.1) }, { { "▁x", 0.0, 0.1 } } },
        WordsCase { "spacesAndTabsOnlyGiveNoWord",
            { piece("▁ \t", 0.0, 0.1), piece("▁\xC2\xA0", 0.1, 0.2), piece("▁b", 0.3, 0.4) }, { { "b", 0.3, 0.4 } } },
        WordsCase { "lineBreakIsKept", { piece("▁end\n", 0.0, 0.1) }, { { "end\n", 0.0, 0.1 } } },
        WordsCase { "bracketedPiecesAreText", { piece("▁<unk>", 0.0, 0.1), piece("[x]", 0.1, 0.2) },
            { { "<unk>[x]", 0.0, 0.2 } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ASRPerformanceMetrics, SummaryPrintsEachFigureWithItsPrecision)
{
    // The values need rounding at the printed precision: 0.1234 gives 0.123, 25.06 gives 25.1 and
    // 512.04 gives 512.0. The absent GPU figure prints as N/A but is left out of the JSON.
    ASRPerformanceMetrics metrics { 0.1234, 1.0, 0.5, 2.25, 25.06F, 512.04F, std::nullopt };
    EXPECT_EQ(metrics.summary(),
        "Performance Metrics:\n- Preprocessor: 0.123s\n- Encoder: 1.000s\n- Decoder: 0.500s\n- Total: 2.250s\n"
        "- RTFx: 25.1x real-time\n- Peak Memory: 512.0 MB\n- GPU Utilization: N/A");
    EXPECT_FALSE(nlohmann::json(metrics).contains("gpuUtilization"));

    metrics.gpuUtilization = 12.34F;
    EXPECT_TRUE(metrics.summary().ends_with("- GPU Utilization: 12.3%"));
    auto const json = nlohmann::json(metrics);
    // Widening the float 12.34F to a double would print extra digits, about 12.3400002. The short
    // form shows that the value is written as the shortest decimal that still reads back to the
    // same float, which the next check confirms.
    EXPECT_EQ(json.at("gpuUtilization").dump(), "12.34");
    EXPECT_EQ(json.get<ASRPerformanceMetrics>(), metrics);
}

TEST(ASRResult, JsonKeepsEveryFieldAndWritesOptionalOnesOnlyWhenPresent)
{
    // The last list is present but empty. It has to come back as an empty list and not as absent,
    // because the two compare as different optionals.
    ASRResult const full { "hello world", 0.9F, 1.5, 0.25,
        std::vector { TokenTiming { "▁hello", 100, 0.0, 0.4, 0.75F } },
        ASRPerformanceMetrics { 0.1, 0.2, 0.3, 0.6, 2.5F, 100.0F, 50.0F }, std::vector<std::string> { "Lumora" },
        std::vector<std::string> {} };
    auto const json = nlohmann::json(full);
    EXPECT_EQ(json.at("confidence").dump(), "0.9");
    EXPECT_EQ(json.get<ASRResult>(), full);

    auto const bare = nlohmann::json(timedResult("x", 2.0, 1.0));
    // Absent fields are omitted altogether, not written as null, although the reader accepts null
    // as well.
    for (auto const* key : { "tokenTimings", "performanceMetrics", "ctcDetectedTerms", "ctcAppliedTerms" }) {
        EXPECT_FALSE(bare.contains(key)) << key;
    }
}

struct DecodeCase {
    char const* name;
    char const* json;
    bool decodes;
};

class ResultDecoding : public testing::TestWithParam<DecodeCase> { };

// Text, confidence, duration and processing time are required. An optional field may be missing or
// null, but once it holds a value that value must be complete, or the whole result is rejected.
TEST_P(ResultDecoding, RequiresTheFourFieldsAndReadsMissingOrNullOptionalsAsAbsent)
{
    auto const document = nlohmann::json::parse(GetParam().json);
    if (!GetParam().decodes) {
        // The library's base exception is expected because a missing key and a value of the wrong
        // type throw different classes derived from it.
        EXPECT_THROW(document.get<ASRResult>(), nlohmann::json::exception);
        return;
    }
    auto const result = document.get<ASRResult>();
    EXPECT_EQ(result.text, "hi");
    EXPECT_FALSE(result.tokenTimings.has_value());
    EXPECT_FALSE(result.performanceMetrics.has_value());
}

// Whole numbers are accepted for the floating-point fields. The last two rows fail inside a nested
// object: one token lacks its id, and the metrics lack their real-time factor.
INSTANTIATE_TEST_SUITE_P(ASRResult, ResultDecoding,
    testing::Values(
        DecodeCase { "withoutTokenTimings", R"({"text":"hi","confidence":1,"duration":2,"processingTime":0.5})", true },
        DecodeCase { "nullOptionals",
            R"({"text":"hi","confidence":1,"duration":2,"processingTime":0.5,"tokenTimings":null,
                "performanceMetrics":null})",
            true },
        DecodeCase { "withoutText", R"({"confidence":1,"duration":2,"processingTime":0.5})", false },
        DecodeCase { "textOfAnotherType", R"({"text":3,"confidence":1,"duration":2,"processingTime":0.5})", false },
        DecodeCase { "tokenWithoutId",
            R"({"text":"hi","confidence":1,"duration":2,"processingTime":0.5,
                "tokenTimings":[{"token":"a","startTime":0,"endTime":1,"confidence":1}]})",
            false },
        DecodeCase { "metricsWithoutRtfx",
            R"({"text":"hi","confidence":1,"duration":2,"processingTime":0.5,"performanceMetrics":
                {"preprocessorTime":0,"encoderTime":0,"decoderTime":0,"totalProcessingTime":0,"peakMemoryMB":1}})",
            false }),
    [](auto const& info) { return std::string(info.param.name); });

// 10.0 / 0.5 gives 20. With a processing time of zero the division follows floating-point rules:
// 10 / 0 is infinity and 0 / 0 is not a number. Callers that display the factor have to expect
// both.
TEST(ASRResult, RtfxDividesDurationByProcessingTimeWithoutClamping)
{
    EXPECT_FLOAT_EQ(timedResult("", 10.0, 0.5).rtfx(), 20.0F);
    EXPECT_EQ(timedResult("", 10.0, 0.0).rtfx(), std::numeric_limits<float>::infinity());
    // isnan is needed here because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(timedResult("", 0.0, 0.0).rtfx()));
}

TEST(ASRResult, RescoringReplacesTextAndTermsAndKeepsTheRest)
{
    ASRResult const source { "old", 0.5F, 3.0, 1.0, std::vector { TokenTiming { "▁old", 7, 0, 1, 0.5F } },
        ASRPerformanceMetrics {}, std::vector<std::string> { "a" }, std::vector<std::string> { "b" } };
    // Passing nullopt clears the terms the source had; it does not mean "keep the old ones". The
    // call returns a new result, and the timings and metrics come over unchanged, so the timings
    // still describe the old text.
    auto const rescored = source.withRescoring("new", std::nullopt, std::nullopt);
    EXPECT_EQ(rescored.text, "new");
    EXPECT_FALSE(rescored.ctcDetectedTerms.has_value());
    EXPECT_FALSE(rescored.ctcAppliedTerms.has_value());
    EXPECT_EQ(rescored.tokenTimings, source.tokenTimings);
    EXPECT_EQ(rescored.performanceMetrics, source.performanceMetrics);
    EXPECT_EQ(source.withRescoring("n", std::vector<std::string> { "x" }, std::nullopt).ctcDetectedTerms,
        std::vector<std::string> { "x" });
}

// The concurrency passed to the constructor and the value the configuration then holds.
struct ConcurrencyCase {
    char const* name;
    std::int64_t given;
    std::int64_t held;
};

class ConfigConcurrency : public testing::TestWithParam<ConcurrencyCase> { };

TEST_P(ConfigConcurrency, HoldsAtLeastOne)
{
    // Only the fourth argument varies. The constructor raises anything below one, so 0 and -3 both
    // become 1, while 7 stays as given.
    ASRConfig const config(16000, TdtConfig::defaults(), 1024, GetParam().given, true, 480000, true, false);
    EXPECT_EQ(config.parallelChunkConcurrency, GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(ASRConfig, ConfigConcurrency,
    testing::Values(ConcurrencyCase { "zero", 0, 1 }, ConcurrencyCase { "negative", -3, 1 },
        ConcurrencyCase { "one", 1, 1 }, ConcurrencyCase { "seven", 7, 7 }),
    [](auto const& info) { return std::string(info.param.name); });

// The blank id 8192 and the hidden size 1024 are those of version 3, so these defaults do not suit
// a version with other figures, such as the 110M one with 1024 and 512.
TEST(ASRConfig, PresetsHoldTheDocumentedValues)
{
    auto const config = ASRConfig::defaults();
    EXPECT_EQ(config.sampleRate, 16000);
    EXPECT_EQ(config.encoderHiddenSize, 1024);
    EXPECT_EQ(config.parallelChunkConcurrency, 4);
    EXPECT_TRUE(config.streamingEnabled);
    EXPECT_EQ(config.streamingThreshold, 480000);
    EXPECT_TRUE(config.melChunkContext);
    EXPECT_FALSE(config.dualDecodeArbitration);
    auto const tdt = config.tdtConfig;
    EXPECT_TRUE(tdt.includeTokenDuration);
    EXPECT_EQ(tdt.maxSymbolsPerStep, 10);
    EXPECT_EQ(tdt.durationBins, (std::vector<std::int64_t> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(tdt.blankId, 8192);
    EXPECT_EQ(tdt.boundarySearchFrames, 20);
    EXPECT_EQ(tdt.maxTokensPerChunk, 150);
    EXPECT_EQ(tdt.consecutiveBlankLimit, 5);
}

TEST(ASRError, DescriptionsCarryTheirPayloads)
{
    // The cause travels as an exception_ptr, and its message is appended after a colon. Of the
    // payloads below, only the unsupported platform text is used without a prefix.
    auto const missing = std::make_exception_ptr(std::runtime_error("No such file"));
    // what() returns a C string, so the comparison must be by content; EXPECT_EQ would compare two
    // addresses.
    EXPECT_STREQ(ASRError::fileAccessFailed("/tmp/a.wav", missing).what(),
        "Failed to access audio file at /tmp/a.wav: No such file");
    EXPECT_STREQ(ASRError::processingFailed("Encoder output has no frames").what(),
        "ASR processing failed: Encoder output has no frames");
    EXPECT_STREQ(ASRError::unsupportedPlatform("Parakeet models require Apple Silicon").what(),
        "Parakeet models require Apple Silicon");
    EXPECT_STREQ(
        ASRError::streamingConversionFailed(missing).what(), "Streaming audio conversion failed: No such file");
    EXPECT_STREQ(ASRError::notInitialized().what(), "AsrManager not initialized. Call initialize() first.");
}

} // namespace
} // namespace velquor
