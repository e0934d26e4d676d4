/*
 * Checks two free functions: logSumExp against values worked out with std::log and std::exp, and
 * writeProfilingLine, first with a working standard error and then with one that refuses the
 * write, where the captured log must hold a single record.
 */
#include "engine/diarization/offline/OfflineVectorFunctions.hpp"

#include "engine/CapturedOutput.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velquor {
namespace {

using lumora::CapturingLogSink;
using lumora::LogLevel;
using lumora::ScopedLogSink;
using test::CapturedOutput;

TEST(OfflineVectorFunctions, LogSumExpOfTheEdgeVectors)
{
    struct Row {
        char const* name;
        std::vector<float> values;
        float expected;
    };
    // exp(1000) is beyond float, so a plain sum would give infinity; taking the largest value out
    // first leaves 1000 + log(1 + 1). The last row takes out 2, leaving the exponents -3, 0 and
    // -1.5.
    for (auto const& row :
        {
            Row { "twoZeros", { 0.0f, 0.0f }, std::log(2.0f) },
            Row { "oneValue", { -3.5f }, -3.5f },
            Row { "largeValuesDoNotOverflow", { 1000.0f, 1000.0f }, 1000.0f + std::log(2.0f) },
            Row { "largestNotFirst", { -1.0f, 2.0f, 0.5f }, 2.0f + std::log(std::exp(-3.0f) + 1.0f + std::exp(-1.5f)) },
        })
        EXPECT_NEAR(logSumExp(row.values), row.expected, 1e-5f) << row.name;
    // The log of an empty sum is log 0.
    EXPECT_EQ(logSumExp({}), -std::numeric_limits<float>::infinity());
}

TEST(OfflineVectorFunctions, ProfilingLineGoesToStandardErrorAndAFailedWriteIsAWarning)
{
    AppLogger const logger("OfflineSegmentation");
    CapturedOutput written(STDERR_FILENO);
    writeProfilingLine("Segmentation timings: total=1.00ms", logger);
    EXPECT_EQ(written.text(), "[Profiling] Segmentation timings: total=1.00ms\n");

    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope(sink, LogLevel::debug);
    {
        CapturedOutput failing(STDERR_FILENO, true);
        writeProfilingLine("lost", logger);
    }
    ASSERT_EQ(sink->records().size(), 1u);
    EXPECT_EQ(sink->records()[0].category, "OfflineSegmentation");
    // rfind from position 0 tests the prefix alone, so the reason after it stays free.
    EXPECT_EQ(sink->records()[0].message.rfind("Failed to write profiling log: ", 0), 0u) << sink->records()[0].message;
}

} // namespace
} // namespace velquor
