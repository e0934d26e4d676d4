/*
 * Checks that a start-up message reaches the log sink unchanged, at notice level under a fixed
 * subsystem and category, and that a sink recording only errors gets nothing.
 */
#include "app/StartupLog.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

namespace lumora {
namespace {

using Record = CapturingLogSink::Record;

TEST(StartupLog, WritesTheMessageAsItStandsAtThePlainLevel)
{
    auto const sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink const scope(sink);
    startupLog("asr:gate-ack");
    startupLog("");
    // Text that looks like format placeholders must come out as written, so the message may not be
    // used as a format string.
    startupLog("100% {} %s %{public}s");
    EXPECT_EQ(sink->records(),
        (std::vector<Record> { { LogLevel::notice, "com.orvalin.desktop", "Startup", "asr:gate-ack" },
            { LogLevel::notice, "com.orvalin.desktop", "Startup", "" },
            { LogLevel::notice, "com.orvalin.desktop", "Startup", "100% {} %s %{public}s" } }));
    EXPECT_EQ(&startupLogger(), &startupLogger());
}

TEST(StartupLog, NothingBelowTheRecordedLevel)
{
    auto const sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink const scope(sink, LogLevel::error);
    startupLog("asr:gate-ack");
    EXPECT_TRUE(sink->records().empty());
}

} // namespace
} // namespace lumora
