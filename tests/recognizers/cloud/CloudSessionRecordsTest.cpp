/*
 * Checks three plain state records by calling them directly, with no socket, executor or clock.
 * The lifecycle and the readiness gate are compared with a freshly built value to show that ending
 * or closing leaves nothing behind. The commit barrier is driven by a table: a row's steps go
 * through one barrier in order, the answer to each step is compared, and the state left at the end
 * is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizers/cloud/CloudSessionReadinessGate.hpp"
#include "recognizers/cloud/CloudSpeechSessionLifecycle.hpp"
#include "recognizers/cloud/CloudTranscriptionCommitBarrier.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Outcome = CloudTranscriptionCommitBarrier::Outcome;

// A session id guards each change, so a late call for an earlier session cannot stop or end the
// current one. Id 0 is not active while idle either, so the idle state cannot pass for a session
// numbered 0.
TEST(CloudSpeechSessionLifecycle, OnlyTheActiveIDChangesIt)
{
    CloudSpeechSessionLifecycle lifecycle;
    EXPECT_FALSE(lifecycle.isActive(0));
    EXPECT_FALSE(lifecycle.isActive(1));
    lifecycle.markStopping(1);
    lifecycle.end(1);
    EXPECT_EQ(lifecycle, CloudSpeechSessionLifecycle {}) << "stale ids while idle";

    lifecycle.begin(7);
    lifecycle.markStopping(6);
    lifecycle.end(6);
    EXPECT_TRUE(lifecycle.isActive(7));
    EXPECT_FALSE(lifecycle.isStopping) << "a stale id marks nothing";
    lifecycle.markStopping(7);
    EXPECT_TRUE(lifecycle.isStopping);
    lifecycle.end(7);
    EXPECT_EQ(lifecycle, CloudSpeechSessionLifecycle {});
    // Session 7 ended while stopping; that mark must not carry over to the next session.
    lifecycle.begin(8);
    EXPECT_FALSE(lifecycle.isStopping);
}

// The second opening, at 5 s, leaves the time at 2 s. Closing has to clear that time, or the
// opening at 9 s would still report 2 s.
TEST(CloudSessionReadinessGate, KeepsTheFirstOpeningUntilClosed)
{
    CloudSessionReadinessGate gate;
    gate.open(2s);
    gate.open(5s);
    EXPECT_TRUE(gate.isOpen);
    EXPECT_EQ(gate.openedAt, std::chrono::nanoseconds(2s));
    gate.close();
    EXPECT_EQ(gate, CloudSessionReadinessGate {});
    gate.open(9s);
    EXPECT_EQ(gate.openedAt, std::chrono::nanoseconds(9s));
}

// A barrier is begun with two event ids, and an error is matched to the commit or to its fence by
// the id it names.
constexpr char const* commitID = "orvalin_commit_1";
constexpr char const* fenceID = "orvalin_commit_fence_1";
constexpr char const* emptyCode = "input_audio_buffer_commit_empty";

// One event fed to the barrier, and what the receive loop then gets from it (none: the error is not the barrier's).
struct BarrierStep {
    enum class Kind { begin, committed, completed, failed, error } kind;
    std::string item; // the item, or the error's event id ("" for none)
    std::string code;
    std::optional<Outcome> expected;
};

// Beginning yields no outcome, so the expected value is none here as well.
BarrierStep beginStep() { return { BarrierStep::Kind::begin, {}, {}, std::nullopt }; }
BarrierStep committedStep(std::string item, Outcome expected)
{
    return { BarrierStep::Kind::committed, item, {}, expected };
}
BarrierStep completedStep(std::string item, Outcome expected)
{
    return { BarrierStep::Kind::completed, item, {}, expected };
}
BarrierStep failedStep(std::string item, Outcome expected) { return { BarrierStep::Kind::failed, item, {}, expected }; }
BarrierStep errorStep(std::string eventID, std::string code, std::optional<Outcome> expected)
{
    return { BarrierStep::Kind::error, std::move(eventID), std::move(code), expected };
}

// `steps` must not be empty, since the test reads the last one. `pendingAfter` lists the items
// still awaiting a transcript once the steps are done.
struct BarrierCase {
    char const* name;
    std::vector<BarrierStep> steps;
    std::set<std::string> pendingAfter;
};

class CommitBarrierSequences : public testing::TestWithParam<BarrierCase> { };

TEST_P(CommitBarrierSequences, ResolveAsTheServiceAnswers)
{
    CloudTranscriptionCommitBarrier barrier;
    int index = 0;
    for (auto const& step : GetParam().steps) {
        std::optional<Outcome> got;
        switch (step.kind) {
        case BarrierStep::Kind::begin:
            barrier.begin(commitID, fenceID);
            break;
        case BarrierStep::Kind::committed:
            // Noting an item only records it; `resolve` then decides whether the barrier can
            // close. `handleError` does both in one call, so the error case has no separate
            // `resolve`.
            barrier.noteCommitted(step.item);
            got = barrier.resolve();
            break;
        case BarrierStep::Kind::completed:
            barrier.noteItemCompleted(step.item);
            got = barrier.resolve();
            break;
        case BarrierStep::Kind::failed:
            barrier.noteItemFailed(step.item);
            got = barrier.resolve();
            break;
        case BarrierStep::Kind::error:
            // An empty item stands for an error that names no event, which the barrier treats
            // differently from one naming the commit or the fence.
            got = barrier.handleError(
                step.item.empty() ? std::nullopt : std::optional<std::string>(step.item), step.code);
            break;
        }
        EXPECT_EQ(got, step.expected) << "step " << index;
        ++index;
    }
    EXPECT_EQ(barrier.pendingItemIDs, GetParam().pendingAfter);
    auto const last = GetParam().steps.back().expected;
    // A last step that is pending, or not the barrier's, leaves the barrier as it was, so the
    // closed state is checked for final outcomes only.
    if (last && *last != Outcome::pending) {
        EXPECT_FALSE(barrier.activeCommitEventID) << "a resolution closes the barrier";
        EXPECT_FALSE(barrier.fenceCommitEventID);
        EXPECT_EQ(barrier.resolvedOutcome, last);
        EXPECT_FALSE(barrier.fenceAcknowledged || barrier.sawCommittedSinceBegin || barrier.transcriptionFailed);
        EXPECT_EQ(barrier.uncorrelatedEmptyCommits, 0);
    }
}

// The fence's empty-buffer error closes the barrier once no item is pending. In
// FenceWhileAnItemIsPending it arrives while A is open, so the answer stays pending until A
// completes. An empty-buffer error that names neither id is weaker: alone it closes the barrier
// only after a committed notice, otherwise it takes two. The code is matched whatever its case. In
// ItemCommittedBeforeTheBegin the fence still waits for A, but A was not committed since the
// begin, so the outcome is empty and not completed.
INSTANTIATE_TEST_SUITE_P(CloudTranscriptionCommitBarrier, CommitBarrierSequences,
    testing::Values(BarrierCase { "CommittedCompletedThenFence",
                        { beginStep(), committedStep("A", Outcome::pending), completedStep("A", Outcome::pending),
                            errorStep(fenceID, emptyCode, Outcome::completed) },
                        {} },
        BarrierCase { "FenceWithNothingCommitted", { beginStep(), errorStep(fenceID, emptyCode, Outcome::empty) }, {} },
        BarrierCase { "FailedThenFence",
            { beginStep(), committedStep("A", Outcome::pending), failedStep("A", Outcome::pending),
                errorStep(fenceID, emptyCode, Outcome::failed) },
            {} },
        BarrierCase { "FenceBeforeTheFailure",
            { beginStep(), committedStep("A", Outcome::pending), errorStep(fenceID, emptyCode, Outcome::pending),
                failedStep("A", Outcome::failed) },
            {} },
        BarrierCase { "FenceWhileAnItemIsPending",
            { beginStep(), committedStep("A", Outcome::pending), errorStep(fenceID, emptyCode, Outcome::pending),
                completedStep("A", Outcome::completed) },
            {} },
        BarrierCase { "EmptyBufferNamingTheCommitItself",
            { beginStep(), errorStep(commitID, "INPUT_AUDIO_BUFFER_COMMIT_EMPTY", Outcome::pending),
                errorStep(fenceID, emptyCode, Outcome::empty) },
            {} },
        BarrierCase { "TwoUncorrelatedEmptyBuffers",
            { beginStep(), errorStep("", emptyCode, Outcome::pending), errorStep("other", emptyCode, Outcome::empty) },
            {} },
        BarrierCase { "OneUncorrelatedEmptyBufferAfterACommittedNotice",
            { beginStep(), committedStep("A", Outcome::pending), completedStep("A", Outcome::pending),
                errorStep("", emptyCode, Outcome::completed) },
            {} },
        BarrierCase { "AnotherCodeNamingTheFence",
            { committedStep("B", Outcome::pending), beginStep(), errorStep(fenceID, "server_error", Outcome::failed) },
            { "B" } },
        BarrierCase { "AnotherCodeWithoutAnEventID",
            { beginStep(), committedStep("A", Outcome::pending), errorStep("", "server_error", std::nullopt) },
            { "A" } },
        BarrierCase { "EmptyBufferWhileIdle", { errorStep(fenceID, emptyCode, Outcome::pending) }, {} },
        BarrierCase { "ItemCommittedBeforeTheBegin",
            { committedStep("A", Outcome::pending), beginStep(), errorStep(fenceID, emptyCode, Outcome::pending),
                completedStep("A", Outcome::empty) },
            {} }),
    [](auto const& info) { return std::string(info.param.name); });

// An item committed earlier may still be awaiting its transcript when a new commit begins, so
// `begin` keeps it. `reset` is what forgets it.
TEST(CloudTranscriptionCommitBarrier, BeginKeepsPendingItemsAndResetClearsEverything)
{
    CloudTranscriptionCommitBarrier barrier;
    barrier.noteCommitted("A");
    EXPECT_FALSE(barrier.sawCommittedSinceBegin) << "no commit was outstanding";
    barrier.begin(commitID, fenceID);
    EXPECT_EQ(barrier.pendingItemIDs, std::set<std::string> { "A" });
    barrier.reset();
    EXPECT_EQ(barrier, CloudTranscriptionCommitBarrier {});
}

} // namespace
} // namespace lumora
