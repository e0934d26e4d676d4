/*
 * Drives the layer that splits streaming text into a committed part and a ghost part that may
 * still change. The fixture runs it on an executor whose clock the test moves by hand: apply sends
 * one step and returns its update, while the callback set in makeLayer collects updates in
 * reported, including those the quiet-period timer causes with no call. Tables cover marks,
 * spacing and Unicode; the tests after them cover the timer, reset and destruction, operations
 * that compete for the layer, and refused arguments. Timer tests judge mostly by how many updates
 * have arrived.
 */
#include "engine/asr/streaming/PunctuationCommitLayer.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velquor {
namespace {

using namespace std::chrono_literals;

std::set<std::string> const sentenceMarks { ".", ",", "?", "!" };

// One call on the layer: a partial text, or a commit the client asks for.
struct LayerStep {
    // The text counts only for a partial; the two commits leave it empty.
    enum class Kind { partial, endOfUtterance, manual } kind;
    std::string text;
};

LayerStep partial(std::string text) { return { LayerStep::Kind::partial, std::move(text) }; }
LayerStep const endOfUtterance { LayerStep::Kind::endOfUtterance, {} };
LayerStep const manual { LayerStep::Kind::manual, {} };

class CommitLayerTest : public testing::Test {
protected:
    std::shared_ptr<PunctuationCommitLayer> makeLayer(
        double quietPeriod = 0.3, std::set<std::string> const& marks = sentenceMarks, bool commitOnTimeout = true)
    {
        auto layer = PunctuationCommitLayer::create(main, quietPeriod, marks, commitOnTimeout);
        // The callback keeps a pointer to the fixture, which outlives the layers because the tests
        // hold them in local variables. Waiting here means it is in place before the first step.
        lumora::syncWait(
            main, layer->setUpdateCallback([this](CommitLayerUpdate update) { reported.push_back(update); }));
        return layer;
    }

    // Runs one step to its end on the main executor and returns the update the call itself gives,
    // which a test can compare with the one the callback got.
    CommitLayerUpdate apply(PunctuationCommitLayer& layer, LayerStep const& step)
    {
        switch (step.kind) {
        case LayerStep::Kind::partial:
            return lumora::syncWait(main, layer.processPartialText(step.text));
        case LayerStep::Kind::endOfUtterance:
            return lumora::syncWait(main, layer.processEOU());
        case LayerStep::Kind::manual:
            // Manual commits leave the switch for the return below, so every path returns a value
            // without a default case.
            break;
        }
        return lumora::syncWait(main, layer.manualCommit());
    }

    // The executor is built on the clock, so the clock has to be declared first; it is then also
    // destroyed after the executor.
    lumora::ManualClock clock { lumora::Date { std::chrono::seconds { 1'800'000'000 } } };
    lumora::MainExecutor main { clock };
    std::vector<CommitLayerUpdate> reported;
};

// Steps played on a new layer, and the state expected after the last of them.
struct LayerCase {
    char const* name;
    std::vector<LayerStep> steps;
    std::string committed;
    std::string ghost;
    std::optional<CommitReason> reason; // of the last step
    std::set<std::string> marks = sentenceMarks;

    friend void PrintTo(LayerCase const& row, std::ostream* out) { *out << row.name; }
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface rather than TestWithParam.
class CommitLayerCases : public CommitLayerTest, public testing::WithParamInterface<LayerCase> { };

TEST_P(CommitLayerCases, CommitUpToTheLastMarkAndKeepTheRestAsGhostText)
{
    auto const& row = GetParam();
    auto const layer = makeLayer(0.3, row.marks);
    std::optional<CommitLayerUpdate> last;
    for (auto const& step : row.steps) {
        // Moving 10 ms for each step gives the updates different timestamps. Even four steps take
        // only 40 ms, far below the quiet period of 0.3 s, so no timer commit can disturb the
        // count checked at the end.
        clock.advance(10ms);
        last = apply(*layer, step);
        // This must stop the test on failure, because back() on an empty vector is undefined.
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back().totalText(), last->totalText());
        EXPECT_EQ(last->timestamp(), clock.now());
    }
    // A mark that ends the partial gets one space after it, so "Hi." sent twice becomes "Hi. Hi.
    // ": each partial after a commit counts as new text. An end of utterance adds a space in front
    // of the ghost text only if the committed text does not end in white space, so "One" and "two"
    // give "One two", while "One. " and "two" gain no second space. A commit by mark adds none in
    // front, hence "tailmore. ".
    EXPECT_EQ(last->committedText(), row.committed);
    EXPECT_EQ(last->ghostText(), row.ghost);
    EXPECT_EQ(last->totalText(), row.committed + row.ghost);
    EXPECT_EQ(last->lastCommitReason(), row.reason);
    EXPECT_EQ(reported.size(), row.steps.size());
}

CommitReason markReason(std::string character) { return CommitReason::punctuation(std::move(character)); }

// The last mark decides the split, and white space right after it goes with the committed part:
// "One, two. Three" leaves "Three" as ghost text. Marks are compared as whole user-perceived
// characters, so a full stop carrying an accent is no mark, and a thumbs-up without its skin tone
// does not match one that has it. Malformed bytes pass through unchanged and count as neither
// white space nor part of the mark beside them.
INSTANTIATE_TEST_SUITE_P(PunctuationCommitLayer, CommitLayerCases,
    testing::Values(LayerCase { "MarkEndsTheText", { partial("Hello world.") }, "Hello world. ", "", markReason(".") },
        LayerCase { "SeveralMarks", { partial("One, two. Three") }, "One, two. ", "Three", markReason(".") },
        LayerCase { "SpaceAndLineBreakAfterTheMark", { partial("Done. \nNext") }, "Done. \n", "Next", markReason(".") },
        LayerCase { "CarriageReturnLineFeed", { partial("Done.\r\nNext") }, "Done.\r\n", "Next", markReason(".") },
        LayerCase { "NoBreakAndIdeographicSpaces", { partial("Fin.\u00a0\u3000Suite") }, "Fin.\u00a0\u3000", "Suite",
            markReason(".") },
        // A decimal point commits the text up to it and adds no space the speaker never said.
        LayerCase { "DecimalPoint", { partial("3.14") }, "3.", "14", markReason(".") },
        LayerCase { "MarkDirectlyBeforeALetter", { partial("end.Next") }, "end.", "Next", markReason(".") },
        LayerCase { "EmptyPartial", { partial("") }, "", "", std::nullopt },
        LayerCase { "NoMark", { partial("hello there") }, "", "hello there", std::nullopt },
        LayerCase { "EmptyMarkSet", { partial("Hello. World") }, "", "Hello. World", std::nullopt, {} },
        LayerCase {
            "ShorterPartialReplacesTheGhost", { partial("hello there"), partial("help") }, "", "help", std::nullopt },
        LayerCase { "SameTextWithAMarkTwice", { partial("Hi."), partial("Hi.") }, "Hi. Hi. ", "", markReason(".") },
        LayerCase { "PartialAfterEndOfUtteranceStandsDirectlyAfterIt",
            { partial("tail"), endOfUtterance, partial("next") }, "tail", "next", std::nullopt },
        LayerCase { "MarkAfterEndOfUtteranceIsAppendedDirectly", { partial("tail"), endOfUtterance, partial("more.") },
            "tailmore. ", "", markReason(".") },
        LayerCase { "EndOfUtteranceTwice", { partial("tail"), endOfUtterance, endOfUtterance }, "tail", "",
            CommitReason::endOfUtterance() },
        LayerCase { "EndOfUtteranceOnANewLayer", { endOfUtterance }, "", "", CommitReason::endOfUtterance() },
        LayerCase {
            "ManualCommitTwice", { partial("tail"), manual, manual }, "tail", "", CommitReason::manualCommit() },
        LayerCase { "EndOfUtteranceAfterMarkAddsNoSpace", { partial("One. two"), endOfUtterance }, "One. two", "",
            CommitReason::endOfUtterance() },
        LayerCase { "EndOfUtteranceSeparatesWithOneSpace",
            { partial("One"), endOfUtterance, partial("two"), endOfUtterance }, "One two", "",
            CommitReason::endOfUtterance() },
        // A mark that carries a combining accent is another character, no mark.
        LayerCase { "MarkWithACombiningAccent", { partial("Wait.\u0301 then") }, "", "Wait.\u0301 then", std::nullopt },
        LayerCase { "DecomposedTextMatchesAComposedMark", { partial("cafe\u0301 noir") }, "cafe\u0301 ", "noir",
            markReason("\u00e9"), { "\u00e9" } },
        LayerCase { "ComposedTextMatchesADecomposedMark", { partial("caf\u00e9 noir") }, "caf\u00e9 ", "noir",
            markReason("e\u0301"), { "e\u0301" } },
        LayerCase { "EmojiSequences", { partial("Great \U0001F44D\U0001F3FD. \U0001F468\u200D\U0001F469 family") },
            "Great \U0001F44D\U0001F3FD. ", "\U0001F468\u200D\U0001F469 family", markReason(".") },
        LayerCase { "MarkThatIsAnEmojiWithAModifier", { partial("ok \U0001F44D\U0001F3FD then \U0001F44D more") },
            "ok \U0001F44D\U0001F3FD ", "then \U0001F44D more", markReason("\U0001F44D\U0001F3FD"),
            { "\U0001F44D\U0001F3FD" } },
        LayerCase {
            "MalformedByteBeforeTheMarkIsKept", { partial("bad\xFF. ok") }, "bad\xFF. ", "ok", markReason(".") },
        LayerCase { "MalformedByteAfterTheMarkIsNoWhiteSpace", { partial("end.\xC3rest") }, "end.", "\xC3rest",
            markReason(".") },
        LayerCase { "MalformedByteBeforeACombiningAccentLeavesTheMarkAlone", { partial("a.\xFF\u0301") }, "a.",
            "\xFF\u0301", markReason(".") },
        LayerCase { "MalformedByteEndingTheCommittedTextIsNoWhiteSpace",
            { partial("a\xE3\x80"), endOfUtterance, partial("b"), endOfUtterance }, "a\xE3\x80 b", "",
            CommitReason::endOfUtterance() }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CommitReason, MarksCompareByCanonicalEquivalence)
{
    // The composed letter and the letter with a combining accent are different bytes but the same
    // character, so equality cannot be a plain string comparison.
    EXPECT_EQ(CommitReason::punctuation("\u00e9"), CommitReason::punctuation("e\u0301"));
    EXPECT_NE(CommitReason::punctuation("."), CommitReason::punctuation(","));
    EXPECT_NE(CommitReason::endOfUtterance(), CommitReason::manualCommit());
    EXPECT_EQ(CommitReason::debounceTimeout(), CommitReason::debounceTimeout());
}

TEST_F(CommitLayerTest, TheQuietPeriodOfThreeTenthsSleepsThreeHundredMillionNanoseconds)
{
    auto const layer = makeLayer(0.3);
    apply(*layer, partial("hello"));
    // The double nearest to 0.3 lies slightly below it, so the conversion to nanoseconds is pinned
    // from both sides: one nanosecond early there is only the partial's own update, and the next
    // nanosecond brings the commit.
    main.advance(299'999'999ns);
    EXPECT_EQ(reported.size(), 1U);
    main.advance(1ns);
    ASSERT_EQ(reported.size(), 2U);
    EXPECT_EQ(reported.back().committedText(), "hello");
    EXPECT_EQ(reported.back().ghostText(), "");
    EXPECT_EQ(reported.back().lastCommitReason(), CommitReason::debounceTimeout());
    EXPECT_EQ(reported.back().timestamp(), clock.now());
}

TEST_F(CommitLayerTest, EachPartialWithoutAMarkRestartsTheTimer)
{
    auto const layer = makeLayer(0.3);
    apply(*layer, partial("a"));
    main.advance(200ms);
    apply(*layer, partial("ab"));
    // 400 ms have passed since "a" but only 200 ms since "ab", so a timer left over from the first
    // partial would show up as a third update here.
    main.advance(200ms); // past the first timer's end
    EXPECT_EQ(reported.size(), 2U);
    // This completes 300 ms since "ab", and the commit takes the newer text.
    main.advance(100ms);
    ASSERT_EQ(reported.size(), 3U);
    EXPECT_EQ(reported.back().committedText(), "ab");
}

TEST_F(CommitLayerTest, AZeroQuietPeriodCommitsAsSoonAsTheTimerReachesTheLayer)
{
    auto const layer = makeLayer(0.0);
    apply(*layer, partial("now"));
    // The clock does not move: a sleep of zero is due at once, but the commit still needs the
    // executor to run.
    main.runUntilIdle();
    ASSERT_EQ(reported.size(), 2U);
    EXPECT_EQ(reported.back().committedText(), "now");
}

// Steps after which no timer may commit, whether because there is nothing to commit, a commit has
// just happened, or the option is off.
struct QuietTimerCase {
    char const* name;
    std::vector<LayerStep> steps;
    bool commitOnTimeout;
    std::string ghostAfterwards;

    friend void PrintTo(QuietTimerCase const& row, std::ostream* out) { *out << row.name; }
};

class QuietTimerDoesNothing : public CommitLayerTest, public testing::WithParamInterface<QuietTimerCase> { };

TEST_P(QuietTimerDoesNothing, AndTheGhostTextWaitsForTheClient)
{
    auto const& row = GetParam();
    auto const layer = makeLayer(0.3, sentenceMarks, row.commitOnTimeout);
    for (auto const& step : row.steps) {
        apply(*layer, step);
    }
    // Ten seconds is far beyond the quiet period of 0.3 s, so a timer that was still pending would
    // add an update to the count.
    main.advance(10s);
    EXPECT_EQ(reported.size(), row.steps.size());
    // A manual commit brings out what was still waiting: after "One. two" the committed text grows
    // from "One. " to end in "two". In the row with an end of utterance, "said" was committed
    // earlier and merely has to remain.
    auto const committed = apply(*layer, manual);
    EXPECT_EQ(committed.ghostText(), "");
    EXPECT_TRUE(committed.committedText().ends_with(row.ghostAfterwards));
}

INSTANTIATE_TEST_SUITE_P(PunctuationCommitLayer, QuietTimerDoesNothing,
    testing::Values(QuietTimerCase { "ForAnEmptyPartial", { partial("") }, true, "" },
        QuietTimerCase { "AfterAPunctuationCommitThatLeftGhostText", { partial("One. two") }, true, "two" },
        QuietTimerCase { "WhenCommitOnTimeoutIsOff", { partial("waiting") }, false, "waiting" },
        QuietTimerCase { "AfterAnEndOfUtterance", { partial("said"), endOfUtterance }, true, "said" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CommitLayerTest, ResetCancelsThePendingTimerAndKeepsTheCallback)
{
    auto const layer = makeLayer(0.3);
    apply(*layer, partial("One. two"));
    // This partial has no mark and so starts the timer that the reset has to cancel; the one
    // before it left a committed text and a commit reason to be cleared.
    apply(*layer, partial("three"));
    lumora::syncWait(main, layer->reset());
    // The reset reports an update of its own, the third after the two partials.
    ASSERT_EQ(reported.size(), 3U);
    EXPECT_EQ(reported.back().totalText(), "");
    EXPECT_EQ(reported.back().committedText(), "");
    EXPECT_EQ(reported.back().lastCommitReason(), std::nullopt);
    // A surviving timer would have fired within this second and added a fourth update.
    main.advance(1s);
    EXPECT_EQ(reported.size(), 3U);
    apply(*layer, partial("again"));
    // The fourth update comes from the new partial and shows that the callback outlived the reset.
    EXPECT_EQ(reported.size(), 4U);
}

TEST_F(CommitLayerTest, DestroyingTheLayerCancelsItsTimer)
{
    auto layer = makeLayer(0.3);
    apply(*layer, partial("never committed"));
    // This is the reset of the shared pointer, which gives up the test's reference to the layer,
    // and not the layer's own reset, which would report an update.
    layer.reset();
    main.advance(1s);
    EXPECT_EQ(reported.size(), 1U);
}

TEST_F(CommitLayerTest, AnOperationTheCallbackStartsRunsAfterTheOneInProgress)
{
    auto const layer = makeLayer(0.3);
    std::vector<lumora::TaskHandle> started;
    std::vector<std::string> order;
    lumora::syncWait(main, layer->setUpdateCallback([&](CommitLayerUpdate update) {
        order.push_back(update.committedText() + "|" + update.ghostText());
        // Only the first update starts a commit; without this test the commit's own update would
        // start another one, and so on without end.
        if (started.empty()) {
            // The layer is passed as a parameter because parameters are copied into the
            // coroutine's frame, while captures would be lost with the temporary lambda.
            started.push_back(
                lumora::spawn(main, [](std::shared_ptr<PunctuationCommitLayer> target) -> lumora::Task<void> {
                    co_await target->manualCommit();
                }(layer)));
        }
    }));
    auto const first = apply(*layer, partial("first"));
    // The returned update still shows ghost text, so the commit started inside the callback did
    // not cut into the running call. It runs afterwards and gives the second entry, "first|".
    EXPECT_EQ(first.ghostText(), "first");
    main.runUntilIdle();
    ASSERT_TRUE(started.front().isDone());
    EXPECT_FALSE(started.front().error());
    EXPECT_EQ(order, (std::vector<std::string> { "|first", "first|" }));
}

// The timer has slept its quiet period, found the layer and waits for it, while an operation runs on another thread
// (its callback holds it there) and a later call waits ahead of the timer: that later call wins, and the timer commits
// nothing.
TEST_F(CommitLayerTest, ATimerPastItsCancellationTestsLosesToALaterCallThatReachedTheLayerFirst)
{
    auto const layer = makeLayer(0.3);
    // The first promise tells the test that the callback is holding the layer, the second lets the
    // callback go on.
    std::promise<void> holding;
    std::promise<void> letGo;
    std::vector<CommitLayerUpdate> seen; // touched by whoever holds the layer
    lumora::syncWait(main, layer->setUpdateCallback([&](CommitLayerUpdate update) {
        seen.push_back(update);
        // Only the first update blocks. The later call's update arrives when two are in the list
        // and goes straight through, so it cannot hold up the main thread.
        if (seen.size() == 1) {
            holding.set_value();
            letGo.get_future().wait();
        }
    }));
    std::thread other([&] { lumora::syncWait(layer->processPartialText("pending ghost")); });
    // Without this wait the later call could reach the layer before the other thread has it, and
    // the order under test would not come about.
    holding.get_future().wait();
    auto later = lumora::spawn(main, [](std::shared_ptr<PunctuationCommitLayer> target) -> lumora::Task<void> {
        co_await target->processEOU();
    }(layer));
    main.runUntilIdle(); // the later call waits for the layer
    main.advance(300ms); // the timer wakes, passes its tests and waits behind it
    // The layer is released only after both the later call and the timer are waiting for it, in
    // that order.
    letGo.set_value();
    // Joining first means the other thread has finished with the list before the test reads it.
    other.join();
    main.runUntilIdle();
    main.advance(1s);
    ASSERT_TRUE(later.isDone());
    // The two updates are the partial and the end of utterance; a third would be the timer's
    // commit. The check has to stop the test, because the next lines index the list.
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1].lastCommitReason(), CommitReason::endOfUtterance());
    EXPECT_EQ(seen[1].committedText(), "pending ghost");
}

// A quiet period in seconds and whether a layer may be created with it.
struct QuietPeriodCase {
    char const* name;
    double seconds;
    bool accepted;

    friend void PrintTo(QuietPeriodCase const& row, std::ostream* out) { *out << row.name; }
};

class QuietPeriods : public CommitLayerTest, public testing::WithParamInterface<QuietPeriodCase> { };

TEST_P(QuietPeriods, AreRefusedWhenTheirNanosecondsAreNotRepresentable)
{
    auto const& row = GetParam();
    if (!row.accepted) {
        EXPECT_THROW(PunctuationCommitLayer::create(main, row.seconds, sentenceMarks, true), std::invalid_argument);
        return;
    }
    auto const layer = makeLayer(row.seconds);
    apply(*layer, partial("quiet"));
    // 200 years of 365 days are about 6.3e9 s. That is less than the 1e10 s of the longest case,
    // whose timer is therefore still asleep, and still fits a signed 64-bit count of nanoseconds.
    main.advance(std::chrono::hours(24 * 365 * 200)); // longer than any quiet period that commits here
    // Of the accepted cases only the one of minus half a nanosecond is below 1; it sleeps for no
    // time and adds the timer's commit to the partial's update.
    bool const commitsAtOnce = row.seconds < 1;
    EXPECT_EQ(reported.size(), commitsAtOnce ? 2U : 1U);
    // Either way the text ends up committed once: by the timer before this call, or by the call
    // itself.
    EXPECT_EQ(apply(*layer, endOfUtterance).committedText(), "quiet");
}

// Accepted values lie strictly between minus one nanosecond and 2 to the power 64 nanoseconds.
// 1e10 s is 1e19 ns, beyond the signed 64-bit range but below the unsigned limit of about 1.8e19.
// Not-a-number and infinity have no such count and are refused.
INSTANTIATE_TEST_SUITE_P(PunctuationCommitLayer, QuietPeriods,
    testing::Values(QuietPeriodCase { "NotANumber", std::nan(""), false },
        QuietPeriodCase { "Infinite", std::numeric_limits<double>::infinity(), false },
        QuietPeriodCase { "MinusOneNanosecond", -1e-9, false },
        QuietPeriodCase { "TwoToTheSixtyFourNanoseconds", 18446744073.709551616, false },
        QuietPeriodCase { "BelowMinusOneNanosecondSleepsNone", -0.5e-9, true },
        QuietPeriodCase { "TenBillionSeconds", 1e10, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CommitLayerTest, AMarkOfMoreThanOneCharacterIsRefused)
{
    // Two characters, none, and a lone malformed byte: a mark has to be exactly one well-formed
    // character. That can still be several code points, like the emoji with a skin tone in the
    // table above.
    for (auto const* marks : { "..", "", "\xFF" }) {
        EXPECT_THROW(PunctuationCommitLayer::create(main, 0.3, { marks }, true), std::invalid_argument) << marks;
    }
}

} // namespace
} // namespace velquor
