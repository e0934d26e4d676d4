#pragma once

#include "engine/asr/streaming/CommitLayerUpdate.hpp"
#include "runtime/AsyncLock.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace lumora {
class MainExecutor;
}

namespace velquor::detail {
class MarkSet;
}

namespace velquor {

// Turns the changing partial transcript of a streaming recogniser into committed text, which only grows, and ghost
// text, the tentative tail the next partial may replace. Each partial is the whole uncommitted hypothesis: its part up
// to its last mark (and the white space after it) is committed, the rest becomes the ghost text. The ghost text is also
// committed when the quiet period after a partial without a mark runs out (when enabled), on request and at the end of
// an utterance.
//
// Text is UTF-8, taken as user-perceived characters (canonically equivalent ones are equal); a malformed byte is a
// character of its own, never a mark nor white space, and is kept as it is.
//
// Operations may be awaited from any thread; they run one at a time, in the order they reach the layer, each holding
// its lock to the end, and the quiet-period timer takes the same lock for its commit. The callback runs inside the
// operation that built the update, on its thread: an operation it starts waits for that one to end. The timer
// follows the executor's clock; destroying the layer cancels it.
class PunctuationCommitLayer : public std::enable_shared_from_this<PunctuationCommitLayer> {
public:
    using UpdateCallback = std::function<void(CommitLayerUpdate update)>;

    // `debounceTimeout` is the quiet period in seconds: its nanosecond count must be finite, above -1 and below 2^64
    // (a period below one nanosecond sleeps none), and every mark must be one character, else std::invalid_argument.
    // The executor runs the timer and the operations that waited for the lock, and gives the time of each update.
    static std::shared_ptr<PunctuationCommitLayer> create(lumora::MainExecutor& executor, double debounceTimeout,
        std::set<std::string> const& punctuationMarks, bool commitOnTimeout);
    ~PunctuationCommitLayer();

    PunctuationCommitLayer(PunctuationCommitLayer const&) = delete;
    PunctuationCommitLayer& operator=(PunctuationCommitLayer const&) = delete;

    // The task keeps the layer alive until it ends.
    lumora::Task<CommitLayerUpdate> processPartialText(std::string text);
    lumora::Task<CommitLayerUpdate> processEOU();
    lumora::Task<CommitLayerUpdate> manualCommit();
    lumora::Task<void> reset();
    // Replaces any earlier callback; reset keeps it.
    lumora::Task<void> setUpdateCallback(UpdateCallback callback);

private:
    PunctuationCommitLayer(lumora::MainExecutor& executor, double debounceTimeout,
        std::unique_ptr<detail::MarkSet const> marks, bool commitOnTimeout);

    static lumora::Task<CommitLayerUpdate> partialText(std::shared_ptr<PunctuationCommitLayer> self, std::string text);
    static lumora::Task<CommitLayerUpdate> commitOnRequest(
        std::shared_ptr<PunctuationCommitLayer> self, CommitReason reason);
    static lumora::Task<void> resetTexts(std::shared_ptr<PunctuationCommitLayer> self);
    static lumora::Task<void> replaceCallback(std::shared_ptr<PunctuationCommitLayer> self, UpdateCallback callback);
    static lumora::Task<void> debounce(
        std::weak_ptr<PunctuationCommitLayer> layer, lumora::MainExecutor& executor, std::uint64_t nanoseconds);

    void cancelDebounce();
    void scheduleDebounce();
    void commitGhostText(CommitReason reason);
    // Appends the ghost text to the committed text, with one space between them when the committed text does not
    // already end in white space.
    void moveGhostIntoCommitted();
    CommitLayerUpdate update(std::optional<CommitReason> reason) const;
    void report(CommitLayerUpdate const& update) const;

    lumora::MainExecutor& executor_;
    std::uint64_t const debounceNanoseconds_;
    std::unique_ptr<detail::MarkSet const> const punctuationMarks_;
    bool const commitOnTimeout_;

    lumora::AsyncLock lock_;
    // guarded by lock_: every member below
    std::string committedText_;
    std::string ghostText_;
    lumora::Date lastUpdateTime_;
    // The one quiet-period timer, kept while it runs: a later partial without a mark moves its start instead of
    // starting another, and any other call disarms it, so that it ends at its next wake.
    lumora::TaskHandle debounceTask_;
    bool debounceRunning_ = false;
    std::optional<std::chrono::nanoseconds> debounceArmedAt_; // executor uptime of the partial that armed it
    UpdateCallback updateCallback_;
};

} // namespace velquor
