/*
 * Checks that one log call can reach two places: the unified log, filtered by the threshold of the
 * installed sink scope, and the console on standard error, which gets a line from warning upwards
 * whatever that threshold is. The logging tests install a CapturingLogSink through ScopedLogSink
 * and, where console output matters, capture the descriptor before logging and read it back
 * afterwards. The last tests fix the raw level values and the frame and sample arithmetic of
 * ASRConstants.
 */
#include "engine/foundation/AppLogger.hpp"
#include "engine/CapturedOutput.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace velquor {
namespace {

using lumora::CapturingLogSink;
using lumora::LogLevel;
using lumora::ScopedLogSink;
using test::CapturedOutput;
using namespace std::chrono_literals;

// unifiedType is the type expected in the sink, which need not match the logger's own level, and
// consoleName is the spelling expected in the console line.
struct LevelCase {
    std::string name;
    AppLogger::Level level;
    LogLevel unifiedType;
    std::string consoleName; // empty: no console line
};

class AppLoggerLevels : public testing::TestWithParam<LevelCase> { };

TEST_P(AppLoggerLevels, ReachesTheUnifiedLogAndTheConsoleByLevel)
{
    auto const& row = GetParam();
    auto sink = std::make_shared<CapturingLogSink>();
    // The lowest threshold lets every row reach the sink, so a missing record cannot be put down
    // to filtering.
    ScopedLogSink scope(sink, LogLevel::debug);
    lumora::ManualClock clock;
    AppLogger const logger("org.example.host", "Chunker", clock);

    CapturedOutput stderrOutput(STDERR_FILENO);
    logger.log("message", row.level);
    auto const console = stderrOutput.text();

    // Comparing the whole list also fails on a message that was recorded twice.
    EXPECT_EQ(sink->records(),
        (std::vector<CapturingLogSink::Record> { { row.unifiedType, "org.example.host", "Chunker", "message" } }));
    if (row.consoleName.empty()) {
        EXPECT_EQ(console, "");
    } else {
        // The console name starts with "Velquor." even though this logger's subsystem is
        // org.example.host. The search begins at the bracket that closes the time, so the time
        // itself is not checked here.
        EXPECT_NE(console.find("] [" + row.consoleName + "] [Velquor.Chunker] message\n"), std::string::npos)
            << console;
    }
}

// A warning is recorded as an error in the unified log, so there the two look alike; only the
// console tells WARN from ERROR.
INSTANTIATE_TEST_SUITE_P(AppLogger, AppLoggerLevels,
    testing::Values(LevelCase { "debug", AppLogger::Level::debug, LogLevel::debug, "" },
        LevelCase { "info", AppLogger::Level::info, LogLevel::info, "" },
        LevelCase { "notice", AppLogger::Level::notice, LogLevel::notice, "" },
        LevelCase { "warning", AppLogger::Level::warning, LogLevel::error, "WARN" },
        LevelCase { "error", AppLogger::Level::error, LogLevel::error, "ERROR" },
        LevelCase { "fault", AppLogger::Level::fault, LogLevel::fault, "FAULT" }),
    [](auto const& info) { return info.param.name; });

TEST(AppLogger, ConsoleLineHasTimeLevelCategoryAndMessage)
{
    ScopedLogSink scope(std::make_shared<CapturingLogSink>());
    // Whole days of 86400 s add nothing to the time of day, which leaves 03:04:56.123 past the
    // start of a day.
    lumora::ManualClock clock(lumora::Date {} + 86400s * 20000 + 3h + 4min + 56s + 123ms);
    AppLogger const logger("AudioConverter", clock);

    CapturedOutput stderrOutput(STDERR_FILENO);
    logger.error("x");
    auto const line = stderrOutput.text();

    // Hours and minutes follow the local time zone; seconds and milliseconds do not.
    EXPECT_TRUE(
        std::regex_match(line, std::regex(R"(\[\d\d:\d\d:56\.123\] \[ERROR\] \[Velquor\.AudioConverter\] x\n)")))
        << line;
}

TEST(AppLogger, ConsoleLineCannotBeSplitByTheMessage)
{
    ScopedLogSink scope(std::make_shared<CapturingLogSink>());
    AppLogger const logger("DownloadUtils");

    CapturedOutput stderrOutput(STDERR_FILENO);
    // The message tries to begin a second, forged line. Line feed, carriage return and the 01 byte
    // must come out as the visible text \n, \r and \x01, so the only real line feed is the one
    // that ends the entry.
    logger.warning("file a\n[00:00:00.000] [FAULT] [Velquor.Forged] b\r\x01");
    auto const console = stderrOutput.text();

    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    EXPECT_TRUE(console.ends_with(
        "] [WARN] [Velquor.DownloadUtils] file a\\n[00:00:00.000] [FAULT] [Velquor.Forged] b\\r\\x01\n"))
        << console;
}

TEST(AppLogger, DisabledUnifiedTypeWritesNothingThereButWarningsStillReachTheConsole)
{
    auto sink = std::make_shared<CapturingLogSink>();
    // With the threshold at fault, both calls below are dropped from the unified log, since a
    // warning counts only as error there. The console decides by level alone: info has no line at
    // any threshold, and warning keeps its own.
    ScopedLogSink scope(sink, LogLevel::fault);
    AppLogger const logger("Hub");

    CapturedOutput stderrOutput(STDERR_FILENO);
    logger.info("quiet");
    logger.warning("loud");
    auto const console = stderrOutput.text();

    EXPECT_TRUE(sink->records().empty());
    EXPECT_EQ(console.find("quiet"), std::string::npos);
    EXPECT_NE(console.find("] [WARN] [Velquor.Hub] loud\n"), std::string::npos) << console;
}

TEST(AppLogger, FailedConsoleWriteIsReportedOnStandardOutput)
{
    ScopedLogSink scope(std::make_shared<CapturingLogSink>());
    AppLogger const logger("Hub");

    CapturedOutput stdoutOutput(STDOUT_FILENO);
    {
        // The inner block ends the stderr capture before standard output is read. The failure must
        // not throw into the caller, and it is reported once, on a single line.
        CapturedOutput failingStderr(STDERR_FILENO, true);
        EXPECT_NO_THROW(logger.fault("lost"));
    }
    auto const output = stdoutOutput.text();

    EXPECT_TRUE(output.starts_with("Failed to write to stderr: ")) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
}

TEST(AppLogger, LoggerKeepsTheDefaultSubsystemOfItsConstruction)
{
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope(sink);
    auto const original = AppLogger::defaultSubsystem();
    AppLogger const before("Before");
    AppLogger::setDefaultSubsystem("org.example.host");
    AppLogger const after("After");
    // The default is shared by the whole process, so it is put back before any assertion can fail
    // and leave it changed for later tests. It also means that "two" is logged under the restored
    // default, which proves that the logger kept the value from its construction.
    AppLogger::setDefaultSubsystem(original);

    before.notice("one");
    after.notice("two");

    EXPECT_EQ(before.subsystem(), original);
    EXPECT_EQ(after.subsystem(), "org.example.host");
    ASSERT_EQ(sink->records().size(), 2U);
    EXPECT_EQ(sink->records()[1].subsystem, "org.example.host");
}

TEST(AppLogger, LevelsFromRawValues)
{
    using Level = AppLogger::Level;
    EXPECT_EQ(AppLogger::levelFromRawValue(0), Level::debug);
    EXPECT_EQ(AppLogger::levelFromRawValue(1), Level::info);
    EXPECT_EQ(AppLogger::levelFromRawValue(2), Level::notice);
    EXPECT_EQ(AppLogger::levelFromRawValue(3), Level::warning);
    EXPECT_EQ(AppLogger::levelFromRawValue(4), Level::error);
    EXPECT_EQ(AppLogger::levelFromRawValue(5), Level::fault);
    // Values outside 0 to 5 give no level instead of being clamped to the nearest one.
    EXPECT_EQ(AppLogger::levelFromRawValue(6), std::nullopt);
    EXPECT_EQ(AppLogger::levelFromRawValue(-1), std::nullopt);
}

TEST(ASRConstants, EncoderFramesRoundUpAndMinimumSamplesTruncate)
{
    struct Frames {
        int samples;
        int frames;
    };
    // A started frame counts as a whole one: 1281 / 1280 gives 2, and 240000 / 1280 = 187.5 gives
    // 188.
    for (auto const [samples, frames] :
        { Frames { 0, 0 }, Frames { 1, 1 }, Frames { 1280, 1 }, Frames { 1281, 2 }, Frames { 240000, 188 } }) {
        EXPECT_EQ(ASRConstants::calculateEncoderFrames(samples), frames) << samples;
    }
    // Both expected values are 0.3 s of audio: 0.3 * 16000 = 4800 and 0.3 * 44100 = 13230.
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(16000), 4800);
    EXPECT_EQ(ASRConstants::minimumRequiredSamples(44100), 13230);
    EXPECT_EQ(ASRConstants::samplesPerEncoderFrame, 1280);
    EXPECT_EQ(ASRConstants::sentencePieceWordBoundary, "\u2581");
}

} // namespace
} // namespace velquor
