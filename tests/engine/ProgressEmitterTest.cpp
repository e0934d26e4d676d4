/*
 * Checks how progress values pass from an emitter to the reader of its stream, one session at a
 * time. A session opens with 0.0, takes reports and ends with 1.0 or an error. The values are
 * queued in the stream, so a test can read them after the end. Outside a session, reports and
 * endings have no effect.
 */
#include "engine/foundation/ProgressEmitter.hpp"

#include "runtime/Errors.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace velquor {
namespace {

// Every value up to the stream's end.
std::vector<double> drain(ProgressStream stream)
{
    std::vector<double> values;
    while (auto const value = stream.next()) {
        values.push_back(*value);
    }
    return values;
}

TEST(ProgressEmitter, SessionStartsAtZeroClampsReportsAndFinishesAtOne)
{
    ProgressEmitter emitter;
    emitter.report(0.2); // before any session: lost
    auto const stream = emitter.ensureSession();
    EXPECT_EQ(emitter.ensureSession(), stream);
    EXPECT_TRUE(emitter.isActive());

    emitter.report(-0.5);
    emitter.report(0.3);
    emitter.report(1.7);
    emitter.finishSession();
    emitter.report(0.9); // after the end: lost

    EXPECT_FALSE(emitter.isActive());
    // The opening 0.0, then -0.5 raised to 0.0, 0.3 unchanged, 1.7 lowered to 1.0, and the closing
    // 1.0. Equal neighbours are not merged.
    EXPECT_EQ(drain(stream), (std::vector<double> { 0.0, 0.0, 0.3, 1.0, 1.0 }));
}

TEST(ProgressEmitter, FailedSessionEndsTheStreamWithTheErrorAndTheNextSessionIsNew)
{
    ProgressEmitter emitter;
    auto stream = emitter.ensureSession();
    emitter.report(0.4);
    emitter.failSession(std::make_exception_ptr(std::runtime_error("download failed")));

    EXPECT_EQ(stream.next(), 0.0);
    EXPECT_EQ(stream.next(), 0.4);
    // The values queued before the failure come out first. The inner handler checks the text and
    // throws again so that the outer check sees the type.
    EXPECT_THROW(
        {
            try {
                stream.next();
            } catch (std::runtime_error const& error) {
                EXPECT_STREQ(error.what(), "download failed");
                throw;
            }
        },
        std::runtime_error);

    auto const next = emitter.ensureSession();
    EXPECT_NE(next, stream);
    emitter.finishSession();
    EXPECT_EQ(drain(next), (std::vector<double> { 0.0, 1.0 }));
}

TEST(ProgressEmitter, EndingAnIdleEmitterDoesNothing)
{
    ProgressEmitter emitter;
    emitter.finishSession();
    emitter.failSession(std::make_exception_ptr(std::runtime_error("unused")));
    EXPECT_FALSE(emitter.isActive());
    auto const stream = emitter.ensureSession();
    emitter.finishSession();
    EXPECT_EQ(drain(stream), (std::vector<double> { 0.0, 1.0 }));
}

TEST(ProgressEmitter, ReaderOnAnotherThreadWaitsForValuesAndTheEnd)
{
    ProgressEmitter emitter;
    auto const stream = emitter.ensureSession();
    auto values = std::async(std::launch::async, [stream] { return drain(stream); });

    emitter.report(0.5);
    emitter.finishSession();

    EXPECT_EQ(values.get(), (std::vector<double> { 0.0, 0.5, 1.0 }));
}

TEST(ProgressEmitter, WaitingReaderIsCancelledByItsStopToken)
{
    ProgressEmitter emitter;
    auto stream = emitter.ensureSession();
    // Takes the opening value, so the reader's call below finds nothing queued and has to wait.
    ASSERT_EQ(stream.next(), 0.0);

    std::promise<bool> cancelled;
    std::jthread reader([stream, &cancelled](std::stop_token stop) mutable {
        try {
            stream.next(stop);
            cancelled.set_value(false);
        } catch (lumora::CancelledError const&) {
            cancelled.set_value(true);
        }
    });
    // The stop may come before or during the wait; either way the reader must end with
    // CancelledError.
    reader.request_stop();

    EXPECT_TRUE(cancelled.get_future().get());
}

} // namespace
} // namespace velquor
