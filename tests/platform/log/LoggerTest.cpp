/*
 * Checks what a Logger hands to the installed sink and what the file sink writes. A ScopedLogSink
 * installs a sink, with an optional minimum level, for its own lifetime. A Logger is given just
 * its two names and finds the sink when it logs, so the sink is state shared by the loggers and
 * each test installs its own. The first tests compare captured records, while the last one ends
 * its scope and then reads the file from disk.
 */
#include "platform/log/Logger.hpp"
#include "platform/files/Files.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/FileLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace {

// Counts how often it is formatted, to show that a filtered call does no formatting work.
struct Counted {
    // A pointer, so that the const formatter can count into the caller's variable.
    int* formats;
};

} // namespace

template <>
struct fmt::formatter<Counted> {
    // Returning the start means no format options are consumed, so only the plain {} is valid for
    // this type.
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    auto format(Counted const& value, format_context& context) const
    {
        // The new count is also the printed text, so the first formatting writes 1.
        ++*value.formats;
        return fmt::format_to(context.out(), "{}", *value.formats);
    }
};

namespace lumora {
namespace {

using Record = CapturingLogSink::Record;

TEST(Logger, RecordsAtOrAboveTheMinimumLevel)
{
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope(sink, LogLevel::notice);
    Logger const logger("com.orvalin.desktop", "Startup");

    // A call without a level is recorded as notice, which equals the minimum and is therefore
    // kept.
    logger.log("prepare:début");
    logger.info("hidden");
    logger.debug("hidden");
    logger.error("boom");
    int formats = 0;
    // The info call is dropped and leaves formats at 0; the fault call raises it to 1, which gives
    // both the text count=1 and the final value checked below.
    logger.log(LogLevel::info, "count={}", Counted { &formats });
    logger.log(LogLevel::fault, "count={}", Counted { &formats });

    EXPECT_EQ(sink->records(),
        (std::vector<Record> {
            { LogLevel::notice, "com.orvalin.desktop", "Startup", "prepare:début" },
            { LogLevel::error, "com.orvalin.desktop", "Startup", "boom" },
            { LogLevel::fault, "com.orvalin.desktop", "Startup", "count=1" },
        }));
    EXPECT_EQ(formats, 1);
}

TEST(Logger, ScopedSinkRestoresThePreviousOne)
{
    auto outer = std::make_shared<CapturingLogSink>();
    auto inner = std::make_shared<CapturingLogSink>();
    Logger const logger("s", "c");
    {
        ScopedLogSink outerScope(outer, LogLevel::info);
        {
            // Without a level the inner scope lets debug through although the outer one starts at
            // info. When it ends, the level goes back together with the sink, so the next debug
            // call is dropped.
            ScopedLogSink innerScope(inner);
            logger.debug("to inner");
        }
        logger.debug("filtered again");
        logger.info("to outer");
    }
    EXPECT_EQ(inner->messages(), std::vector<std::string> { "to inner" });
    EXPECT_EQ(outer->messages(), std::vector<std::string> { "to outer" });
}

TEST(Logger, ConcurrentLoggingKeepsEveryRecord)
{
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            Logger const logger("s", "thread" + std::to_string(t));
            for (int i = 0; i < 50; ++i) {
                logger.notice("line");
            }
        });
    }
    // The threads must end before the records are read and before the scope removes the sink. Four
    // threads with 50 lines each make 200 records, so a lost one shows in the count.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(sink->records().size(), 200u);
}

TEST(FileLogSink, AppendsOneEscapedLinePerRecordToAnOwnerOnlyFile)
{
    test::TemporaryFolder folder;
    auto const path = folder / "lumora.log";
    // The file exists beforehand with a line of text and mode 0644, so the test shows both that
    // old text is kept and that the mode is narrowed to 0600.
    std::ofstream(path) << "earlier\n";
    ::chmod(path.c_str(), 0644);
    // 45'123 milliseconds after midnight give the 45.123 in each line. The pattern leaves hours
    // and minutes open, since a local time zone can shift them but not the seconds.
    ManualClock clock(Date(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1)) + std::chrono::milliseconds(45'123));

    {
        ScopedLogSink scope(FileLogSink::open(path, clock));
        Logger const logger("com.orvalin.desktop", "Dictation");
        logger.error("asr:demarrage-echoue\nforged line");
        logger.notice("tab\there");
    }

    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto const bytes = files::readFile(path);
    std::string const text(bytes.begin(), bytes.end());
    // The line feed in the message must come out as a backslash and n, and the tab as \x09, so
    // that one record cannot look like two. The match covers the whole text, so an extra line
    // fails too.
    std::regex const expected(
        "earlier\n"
        R"(\[\d\d:\d\d:45\.123\] \[ERROR\] \[com\.orvalin\.desktop\] \[Dictation\] asr:demarrage-echoue\\nforged line)"
        "\n"
        R"(\[\d\d:\d\d:45\.123\] \[NOTICE\] \[com\.orvalin\.desktop\] \[Dictation\] tab\\x09here)"
        "\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

} // namespace
} // namespace lumora
