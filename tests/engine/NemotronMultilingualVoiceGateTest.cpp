/*
 * Pins down an energy gate that decides, chunk by chunk, whether audio is quiet enough to skip.
 * Two text settings drive it: an RMS threshold, where 0 turns the gate off, and a hangover, the
 * place in a quiet run from which chunks are skipped. The gate counts quiet chunks across calls,
 * and the process-wide settings are read from the environment once and then kept.
 */
#include "engine/asr/multilingual/NemotronMultilingualVoiceGate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velquor {
namespace {

using Gate = NemotronMultilingualVoiceGate;

TEST(NemotronMultilingualVoiceGate, SettingsParseOnlyWholeValuesInRange)
{
    struct ThresholdRow {
        char const* name;
        std::optional<std::string> value;
        float threshold;
    };
    // Usable values lie strictly between 0 and 1, and the other rows give 0 without an error. The
    // whole string has to be a decimal number: 0x1p-7 is about 0.0078 and in range, yet its
    // notation rules it out.
    for (auto const& row : std::vector<ThresholdRow> { { "absent", std::nullopt, 0 }, { "zero", "0", 0 },
             { "one", "1", 0 }, { "two", "2", 0 }, { "leading space", " 0.01", 0 }, { "trailing text", "0.01x", 0 },
             { "not a number", "nan", 0 }, { "empty", "", 0 }, { "in range", "0.01", 0.01F },
             { "hexadecimal literal", "0x1p-7", 0 }, { "hexadecimal fraction", "0x.02p0", 0 }, { "infinity", "inf", 0 },
             { "exponent", "5e-3", 0.005F }, { "plus sign", "+0.25", 0.25F }, { "leading point", ".5", 0.5F },
             { "minus", "-0.5", 0 } }) {
        EXPECT_EQ(Gate::parseThreshold(row.value), row.threshold) << row.name;
    }
    struct HangoverRow {
        char const* name;
        std::optional<std::string> value;
        std::int64_t chunks;
    };
    // The fallback is 2 and the least accepted count is 1, so "0" gives 2 and not an immediate
    // skip.
    for (auto const& row : std::vector<HangoverRow> { { "absent", std::nullopt, 2 }, { "one", "1", 1 },
             { "zero", "0", 2 }, { "not a number", "x", 2 }, { "signed", "+3", 3 }, { "negative", "-1", 2 },
             { "two signs", "+-1", 2 }, { "space", " 3", 2 } }) {
        EXPECT_EQ(Gate::parseHangover(row.value), row.chunks) << row.name;
    }
}

TEST(NemotronMultilingualVoiceGate, TheSecondQuietChunkOfARunIsSkippedAndALoudOneEndsTheRun)
{
    // The RMS of a constant chunk is its absolute level, so -0.5 measures 0.5.
    auto const chunk = [](float level) { return std::vector<float>(17920, level); };
    auto const nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        char const* name;
        Gate::Settings settings;
        std::vector<std::vector<float>> chunks;
        std::vector<bool> skipped;
    };
    // In the first row the run of quiet chunks counts 0, 1, 2, 3, 0, and skipping starts at count
    // 2.
    for (auto const& row : std::vector<Row> {
             { "hangover 2", { 0.01F, 2 }, { chunk(0.5F), chunk(0.001F), chunk(0.001F), chunk(0.001F), chunk(0.5F) },
                 { false, false, true, true, false } },
             { "hangover 1", { 0.01F, 1 }, { chunk(0.001F), chunk(0.5F), chunk(0.001F) }, { true, false, true } },
             { "off", { 0, 2 }, { chunk(0), chunk(0), chunk(0) }, { false, false, false } },
             { "RMS equal to the threshold is loud", { 0.5F, 1 }, { chunk(0.5F), chunk(-0.5F) }, { false, false } },
             { "NaN is loud", { 0.5F, 1 }, { chunk(nan) }, { false } },
             { "empty is quiet", { 0.5F, 1 }, { {} }, { true } } }) {
        // Each row needs a new gate, because the quiet count lives in it from call to call.
        Gate gate(row.settings);
        std::vector<bool> skipped;
        for (auto const& samples : row.chunks) {
            skipped.push_back(gate.skips(samples));
        }
        EXPECT_EQ(skipped, row.skipped) << row.name;
    }
}

TEST(NemotronMultilingualVoiceGate, ProcessSettingsAreReadOnce)
{
    // Drops settings this process may already have read, so that the next call looks at the
    // variables set below.
    Gate::setProcessSettingsForTesting(std::nullopt);
    ::setenv("VELQUOR_VAD_RMS_THRESHOLD", "0.25", 1);
    ::setenv("VELQUOR_VAD_HANGOVER_CHUNKS", "3", 1);
    EXPECT_EQ(Gate::processSettings(), (Gate::Settings { 0.25F, 3 }));
    ::setenv("VELQUOR_VAD_RMS_THRESHOLD", "0.5", 1);
    EXPECT_EQ(Gate::processSettings(), (Gate::Settings { 0.25F, 3 }));
    ::unsetenv("VELQUOR_VAD_RMS_THRESHOLD");
    ::unsetenv("VELQUOR_VAD_HANGOVER_CHUNKS");
    // Dropped again after the variables are gone, so that 0.25 and 3 do not carry over into later
    // tests.
    Gate::setProcessSettingsForTesting(std::nullopt);
}

} // namespace
} // namespace velquor
