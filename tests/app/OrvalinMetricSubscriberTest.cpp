/*
 * Runs the metric subscriber against a scripted payload source and compares what it registers and
 * logs. Starting registers it with the source, each delivery while registered writes one log line,
 * and stopping or destroying it unregisters it. The source counts registrations and removals, and
 * a scoped sink captures the log.
 */
#include <gtest/gtest.h>

#include "app/OrvalinMetricSubscriber.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <thread>

namespace lumora {
namespace {

using Record = CapturingLogSink::Record;

Record metricRecord(LogLevel level, std::string message)
{
    return { level, "com.orvalin.desktop", "MetricKit", std::move(message) };
}

class MetricSubscriberTest : public testing::Test {
protected:
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    // The order of these members matters: the subscriber is destroyed first, while its source
    // still exists and the capturing sink is still in place.
    ScopedLogSink scope { log };
    diagnostics::ScriptedDiagnosticPayloadSource source;
    OrvalinMetricSubscriber subscriber { source };
};

TEST_F(MetricSubscriberTest, StartingTwiceRegistersAndLogsOnce)
{
    subscriber.start();
    subscriber.start();

    EXPECT_EQ(source.registrations(), 1);
    EXPECT_TRUE(subscriber.isObserving());
    EXPECT_EQ(log->records(),
        (std::vector<Record> { metricRecord(LogLevel::info, "MetricKit diagnostic collection started") }));
}

TEST_F(MetricSubscriberTest, StoppingBeforeStartingDoesNothing)
{
    subscriber.stop();

    EXPECT_EQ(source.removals(), 0);
    EXPECT_FALSE(subscriber.isObserving());
    EXPECT_TRUE(log->records().empty());
}

TEST_F(MetricSubscriberTest, StopUnregistersAndAStartAfterItRegistersAgain)
{
    subscriber.start();
    subscriber.stop();
    EXPECT_EQ(source.removals(), 1);
    EXPECT_FALSE(source.isRegistered(subscriber));

    source.deliver({ { "{}" } });
    // Stopping writes no line of its own either, or the count would be 2.
    EXPECT_EQ(log->records().size(), 1u) << "only the start line: a stopped subscriber hears nothing";

    subscriber.start();
    EXPECT_EQ(source.registrations(), 2);
    EXPECT_TRUE(source.isRegistered(subscriber));
}

TEST_F(MetricSubscriberTest, EachDeliveryWritesOneErrorLineWithItsCount)
{
    subscriber.start();
    // Drops the start line, so that only the deliveries are compared.
    log->clear();

    source.deliver({ { "{\"crash\":1}" }, { "{\"hang\":1}" }, { "{\"disk\":1}" } });
    // The system may deliver on any thread.
    std::thread([this] { source.deliver({}); }).join();

    EXPECT_EQ(log->records(),
        (std::vector<Record> { metricRecord(LogLevel::error, "Received 3 MetricKit diagnostic payload(s)"),
            metricRecord(LogLevel::error, "Received 0 MetricKit diagnostic payload(s)") }));
}

TEST(MetricSubscriberLifetime, DestroyingAStartedSubscriberUnregistersIt)
{
    diagnostics::ScriptedDiagnosticPayloadSource source;
    {
        OrvalinMetricSubscriber subscriber { source };
        subscriber.start();
    }
    // Nothing called stop, so this one removal comes from the destructor.
    EXPECT_EQ(source.removals(), 1);
    source.deliver({ { "{}" } }); // must not reach a destroyed subscriber
}

} // namespace
} // namespace lumora
