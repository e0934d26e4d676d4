/*
 * Splits a live transcript into committed text, which only grows until a reset, and ghost text,
 * which each new partial replaces. A punctuation mark, an end of utterance, a manual request or a
 * quiet period moves ghost text into the committed part. The public calls and the timer take the
 * same lock before touching this state, and the callback runs while it is held, so reports follow
 * the order of the changes. A single timer coroutine serves successive partials and holds the
 * layer only weakly while it sleeps.
 */
#include "engine/asr/streaming/PunctuationCommitLayer.hpp"

#include "engine/asr/streaming/detail/CommitCharacters.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace velquor {
namespace {

// The quiet period's length, truncated towards zero; refused when it is not representable.
std::uint64_t nanosecondsOf(double debounceTimeout)
{
    double const nanoseconds = debounceTimeout * 1'000'000'000.0;
    // The upper bound is 2^64, the first double that no longer fits, and converting it would be
    // undefined. Values between -1 and 0 truncate to 0, so -0.0000000001 s is accepted while -1 s
    // is refused.
    if (!std::isfinite(nanoseconds) || nanoseconds <= -1.0 || nanoseconds >= 18446744073709551616.0) {
        throw std::invalid_argument("PunctuationCommitLayer: the quiet period of " + std::to_string(debounceTimeout)
            + " s is not a representable number of nanoseconds");
    }
    return nanoseconds <= 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
}

// A sleep longer than the executor's signed 64-bit timers, taken in steps that keep its uptime representable. False
// when the clock would run out first: such a period never ends.
lumora::Task<bool> sleepNanoseconds(lumora::MainExecutor& executor, std::uint64_t nanoseconds)
{
    // The body runs at least once, so a period of 0 still goes through one sleep.
    do {
        // Read again on each pass, since the room left before the signed 64-bit limit shrinks as
        // the clock advances.
        auto const uptime = executor.clock().uptime().count();
        auto const room
            = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - std::max<std::int64_t>(uptime, 0));
        if (room == 0) {
            co_return false;
        }
        auto const step = std::min(nanoseconds, room);
        co_await lumora::sleepFor(executor, std::chrono::nanoseconds(static_cast<std::int64_t>(step)));
        nanoseconds -= step;
    } while (nanoseconds > 0);
    co_return true;
}

} // namespace

bool operator==(CommitReason const& a, CommitReason const& b)
{
    // Marks are compared only when both reasons are punctuation; for the other kinds the mark
    // plays no part.
    return a.kind_ == b.kind_
        && (a.kind_ != CommitReason::Kind::punctuation || detail::equivalentCharacters(a.mark_, b.mark_));
}

std::shared_ptr<PunctuationCommitLayer> PunctuationCommitLayer::create(lumora::MainExecutor& executor,
    double debounceTimeout, std::set<std::string> const& punctuationMarks, bool commitOnTimeout)
{
    // The layer has to be owned by a shared_ptr, because the public calls use shared_from_this and
    // the timer weak_from_this.
    return std::shared_ptr<PunctuationCommitLayer>(new PunctuationCommitLayer(
        executor, debounceTimeout, std::make_unique<detail::MarkSet const>(punctuationMarks), commitOnTimeout));
}

PunctuationCommitLayer::PunctuationCommitLayer(lumora::MainExecutor& executor, double debounceTimeout,
    std::unique_ptr<detail::MarkSet const> marks, bool commitOnTimeout)
    : executor_(executor)
    , debounceNanoseconds_(nanosecondsOf(debounceTimeout))
    , punctuationMarks_(std::move(marks))
    , commitOnTimeout_(commitOnTimeout)
    , lock_(executor)
    , lastUpdateTime_(executor.clock().now())
{
}

// The timer's handle cancels it as it goes: a sleeping timer ends without effect.
PunctuationCommitLayer::~PunctuationCommitLayer() = default;

lumora::Task<CommitLayerUpdate> PunctuationCommitLayer::processPartialText(std::string text)
{
    // The strong reference is taken at the call and kept in the coroutine's frame, so the layer
    // outlives a wait for the lock even if the caller lets go of it.
    return partialText(shared_from_this(), std::move(text));
}

lumora::Task<CommitLayerUpdate> PunctuationCommitLayer::processEOU()
{
    return commitOnRequest(shared_from_this(), CommitReason::endOfUtterance());
}

lumora::Task<CommitLayerUpdate> PunctuationCommitLayer::manualCommit()
{
    return commitOnRequest(shared_from_this(), CommitReason::manualCommit());
}

lumora::Task<void> PunctuationCommitLayer::reset() { return resetTexts(shared_from_this()); }

lumora::Task<void> PunctuationCommitLayer::setUpdateCallback(UpdateCallback callback)
{
    return replaceCallback(shared_from_this(), std::move(callback));
}

lumora::Task<CommitLayerUpdate> PunctuationCommitLayer::partialText(
    std::shared_ptr<PunctuationCommitLayer> self, std::string text)
{
    auto guard = co_await self->lock_.acquire();
    // Any new partial voids the old deadline, even one that commits through a mark and needs no
    // new timer.
    self->cancelDebounce();
    self->lastUpdateTime_ = self->executor_.clock().now();
    std::optional<CommitReason> reason;
    // Everything up to the last mark is appended to the committed text, so a partial must not
    // repeat words already committed or they appear twice.
    if (auto const mark = self->punctuationMarks_->lastMark(text)) {
        auto const [markStart, markEnd] = *mark;
        // With "." as a mark, "Hello. How" has its mark at 5 to 6 and ghostStart 7: "Hello. " is
        // committed and "How" stays ghost.
        auto const ghostStart = detail::whiteSpaceRunEnd(text, markEnd);
        // The white space after the mark goes with it; a mark that ends the text gets one space, and one directly
        // followed by a character (a decimal point) none, so the text shows no space its speaker never said.
        self->committedText_.append(text, 0, ghostStart);
        // Both conditions are needed: "Hello." gets a space added, "Hello. " already has one, and
        // in "3.14" ghostStart is 2 and not the end, so none is added.
        if (ghostStart == text.size() && ghostStart == markEnd) {
            self->committedText_.push_back(' ');
        }
        self->ghostText_.assign(text, ghostStart);
        reason = CommitReason::punctuation(text.substr(markStart, markEnd - markStart));
    } else {
        self->ghostText_ = std::move(text);
        self->scheduleDebounce();
    }
    // The snapshot is built once, after both texts are final, so the callback and the caller see
    // the same update.
    auto result = self->update(std::move(reason));
    self->report(result);
    co_return std::move(result);
}

lumora::Task<CommitLayerUpdate> PunctuationCommitLayer::commitOnRequest(
    std::shared_ptr<PunctuationCommitLayer> self, CommitReason reason)
{
    auto guard = co_await self->lock_.acquire();
    self->cancelDebounce();
    self->lastUpdateTime_ = self->executor_.clock().now();
    // Without ghost text this changes nothing, but the update below is still reported, unlike a
    // timeout with nothing to commit.
    self->moveGhostIntoCommitted();
    auto result = self->update(std::move(reason));
    self->report(result);
    co_return std::move(result);
}

lumora::Task<void> PunctuationCommitLayer::resetTexts(std::shared_ptr<PunctuationCommitLayer> self)
{
    auto guard = co_await self->lock_.acquire();
    self->cancelDebounce();
    self->committedText_.clear();
    self->ghostText_.clear();
    self->lastUpdateTime_ = self->executor_.clock().now();
    // Reported without a reason, so the callback sees the empty texts but no commit.
    self->report(self->update(std::nullopt));
}

lumora::Task<void> PunctuationCommitLayer::replaceCallback(
    std::shared_ptr<PunctuationCommitLayer> self, UpdateCallback callback)
{
    // Waiting for the lock keeps the callback from being replaced in the middle of another call's
    // report.
    auto guard = co_await self->lock_.acquire();
    self->updateCallback_ = std::move(callback);
}

// Only disarms: the sleeping coroutine is left alone and finds the empty start time when it wakes.
// Call it with the lock held.
void PunctuationCommitLayer::cancelDebounce() { debounceArmedAt_.reset(); }

void PunctuationCommitLayer::scheduleDebounce()
{
    if (!commitOnTimeout_) {
        return; // such a timer could only end without effect
    }
    // Arming moves the start of the quiet period; a timer already running picks up the new start
    // by itself, so frequent partials do not spawn one coroutine each.
    debounceArmedAt_ = executor_.clock().uptime();
    if (!debounceRunning_) {
        debounceRunning_ = true;
        // The weak reference lets the layer be destroyed while the timer sleeps.
        debounceTask_ = lumora::spawn(executor_, debounce(weak_from_this(), executor_, debounceNanoseconds_));
    }
}

// Sleeps first, then checks whether the quiet period has really passed since the last arming. With
// a 1000 ms period and partials at 0 and 600 ms, it wakes at 1000, finds 400 elapsed, sleeps 600
// more and commits at 1600.
lumora::Task<void> PunctuationCommitLayer::debounce(
    std::weak_ptr<PunctuationCommitLayer> layer, lumora::MainExecutor& executor, std::uint64_t nanoseconds)
{
    auto remaining = nanoseconds;
    for (;;) {
        // Cancelled only with the layer: the error ends the timer.
        if (!co_await sleepNanoseconds(executor, remaining)) {
            co_return;
        }
        // Held only for this pass and declared before the guard, so the lock is released before
        // the reference goes.
        auto const self = layer.lock();
        if (!self) {
            co_return;
        }
        auto guard = co_await self->lock_.acquire();
        // Checked after the lock is acquired, because a call holding it may have disarmed or
        // rearmed the timer meanwhile.
        if (!self->debounceArmedAt_) {
            self->debounceRunning_ = false; // a later call came first
            co_return;
        }
        auto const elapsed = static_cast<std::uint64_t>(
            std::max<std::int64_t>((executor.clock().uptime() - *self->debounceArmedAt_).count(), 0));
        if (elapsed < nanoseconds) {
            remaining = nanoseconds - elapsed; // a later partial moved the start
            continue;
        }
        // Both flags are cleared before the commit, so if the callback throws, the next partial
        // can still start a new timer.
        self->debounceArmedAt_.reset();
        self->debounceRunning_ = false;
        self->commitGhostText(CommitReason::debounceTimeout());
        co_return;
    }
}

void PunctuationCommitLayer::commitGhostText(CommitReason reason)
{
    // A quiet period with nothing pending ends silently, with no update to the callback.
    if (ghostText_.empty()) {
        return;
    }
    moveGhostIntoCommitted();
    report(update(std::move(reason)));
}

void PunctuationCommitLayer::moveGhostIntoCommitted()
{
    if (ghostText_.empty()) {
        return;
    }
    // Keeps words apart without doubling spaces: "one" and "two" become "one two", while "One. "
    // takes "Two" directly.
    if (!committedText_.empty() && !detail::endsWithWhiteSpace(committedText_)) {
        committedText_.push_back(' ');
    }
    committedText_ += ghostText_;
    ghostText_.clear();
}

CommitLayerUpdate PunctuationCommitLayer::update(std::optional<CommitReason> reason) const
{
    // The combined text is a plain concatenation, and the time is read when the snapshot is made,
    // not taken from lastUpdateTime_.
    return CommitLayerUpdate(
        committedText_, ghostText_, committedText_ + ghostText_, std::move(reason), executor_.clock().now());
}

void PunctuationCommitLayer::report(CommitLayerUpdate const& update) const
{
    if (updateCallback_) {
        // Runs synchronously, so an exception from the callback passes to whoever triggered the
        // update, after the texts have already changed.
        updateCallback_(update);
    }
}

} // namespace velquor
