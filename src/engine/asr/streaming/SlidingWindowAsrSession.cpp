/*
 * Creates, hands out and tears down one sliding-window stream and one streaming engine per audio
 * source, all kept in a State block held by shared pointer. The coroutine calls hand that pointer
 * by value to static counterparts, so an operation under way keeps the state alive even when the
 * session object is destroyed. A creation takes the async lock of its source, looks in the map
 * under the plain mutex, builds with the mutex released, and publishes the result under it again.
 * The async locks are held across suspensions, the plain mutex is not.
 */
#include "engine/asr/streaming/SlidingWindowAsrSession.hpp"

#include "engine/asr/streaming/SlidingWindowAsrError.hpp"
#include "engine/asr/streaming/detail/LockHandOff.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "runtime/AsyncLock.hpp"

#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace velquor {

struct SlidingWindowAsrSession::State {
    State(lumora::Executor* executor, lumora::Clock const& clock, BundleHub hub)
        : logger("SlidingWindowSession", clock)
        , executor(executor)
        , clock(clock)
        , hub(std::move(hub))
    {
    }

    // The index into streamLocks and engineLocks, 0 for the microphone and 1 for system audio;
    // cleanupIn takes the locks by these same numbers.
    static std::size_t slot(AudioSource source) { return source == AudioSource::system ? 1 : 0; }
    std::string name(AudioSource source) const { return std::string(caseName(source)); }

    // What `map` holds for the source, with the warning that it is handed back, or null; under `mutex`.
    template <typename Map>
    typename Map::mapped_type existing(
        Map const& map, AudioSource source, std::string const& kind, std::string const& kindInText) const
    {
        // Takes no lock itself: the callers already hold `mutex`, and a std::mutex must not be
        // locked twice by one thread.
        auto const found = map.find(source);
        if (found == map.end()) {
            return nullptr;
        }
        logger.warning(
            kind + " already exists for source: " + name(source) + ". Returning existing " + kindInText + ".");
        return found->second;
    }

    // What `map` holds for the source, or null.
    template <typename Map>
    typename Map::mapped_type lookUp(Map const& map, AudioSource source) const
    {
        // The shared pointer is copied while the lock is held, so the caller's object stays alive
        // even if another thread removes the entry straight afterwards.
        std::lock_guard lock(mutex);
        auto const found = map.find(source);
        return found == map.end() ? nullptr : found->second;
    }

    template <typename Map>
    void forget(Map& map, AudioSource source, std::string const& kind)
    {
        std::lock_guard lock(mutex);
        // Erasing a source that has no entry is allowed and logs nothing.
        if (map.erase(source) > 0) {
            logger.info("Removed " + kind + " for source: " + name(source));
        }
    }

    AppLogger const logger;
    lumora::Executor* const executor;
    lumora::Clock const& clock;
    BundleHub const hub;
    // One creation at a time per source and per kind, and one model load at a time. Always taken in this order:
    // a source's stream lock, then the models lock.
    lumora::AsyncLock modelsLock { detail::streamingLockHandOffPool() };
    // Indexed by slot(). Streams and engines have separate locks, so one source's stream and
    // engine can be created at the same time.
    std::array<lumora::AsyncLock, 2> streamLocks { lumora::AsyncLock(detail::streamingLockHandOffPool()),
        lumora::AsyncLock(detail::streamingLockHandOffPool()) };
    std::array<lumora::AsyncLock, 2> engineLocks { lumora::AsyncLock(detail::streamingLockHandOffPool()),
        lumora::AsyncLock(detail::streamingLockHandOffPool()) };

    // Mutable so that the const lookUp can lock it. Release it before any co_await: a coroutine
    // may resume on another thread, and a std::mutex must be unlocked by the thread that locked
    // it.
    mutable std::mutex mutex;
    // guards: every field below
    std::optional<AsrModels> loadedModels;
    Streams streams;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engines;
};

SlidingWindowAsrSession::SlidingWindowAsrSession(lumora::Executor* executor, lumora::Clock const& clock, BundleHub hub)
    : state_(std::make_shared<State>(executor, clock, std::move(hub)))
{
    state_->logger.info("Created new SlidingWindowAsrSession");
}

// Gives up only this object's reference to the state. Cancelling streams and resetting engines is
// left to cleanup().
SlidingWindowAsrSession::~SlidingWindowAsrSession() = default;

// Not a coroutine itself: state_ is copied into the coroutine's parameters, so the returned task
// does not refer to this object.
lumora::Task<void> SlidingWindowAsrSession::loadModels() { return loadIn(state_); }

lumora::Task<void> SlidingWindowAsrSession::loadIn(std::shared_ptr<State> state)
{
    // A call that arrives during a load waits here, then finds loadedModels set in the check below
    // and returns without loading again.
    auto const guard = co_await state->modelsLock.acquire();
    {
        std::lock_guard lock(state->mutex);
        if (state->loadedModels) {
            state->logger.info("Models already loaded, skipping initialization");
            co_return;
        }
    }
    state->logger.info("Loading ASR models for session...");
    // Both calls name the same version and precision, so that the files fetched are the files
    // loaded. If either throws, loadedModels stays empty and the lock is released, so a later call
    // can try again.
    auto const folder = co_await AsrModels::download(
        std::nullopt, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, {}, state->hub);
    auto models = co_await AsrModels::load(
        folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, std::nullopt, {}, state->hub);
    {
        std::lock_guard lock(state->mutex);
        state->loadedModels = std::move(models);
    }
    state->logger.info("ASR models loaded successfully");
}

lumora::Task<std::shared_ptr<SlidingWindowAsrManager>> SlidingWindowAsrSession::createStream(
    AudioSource source, SlidingWindowAsrConfig config)
{
    return createStreamIn(state_, source, std::move(config));
}

lumora::Task<std::shared_ptr<SlidingWindowAsrManager>> SlidingWindowAsrSession::createStreamIn(
    std::shared_ptr<State> state, AudioSource source, SlidingWindowAsrConfig config)
{
    // Held until the coroutine ends, so a second request for this source waits and then finds the
    // finished stream in the map.
    auto const guard = co_await state->streamLocks[State::slot(source)].acquire();
    // Carried out of the block because loadIn suspends and locks the mutex itself. Two sources may
    // both find the models missing; loadIn checks again under modelsLock, so the second does not
    // repeat the load.
    bool modelsMissing = false;
    {
        std::lock_guard lock(state->mutex);
        if (auto stream = state->existing(state->streams, source, "Stream", "stream")) {
            co_return stream;
        }
        modelsMissing = !state->loadedModels;
    }
    if (modelsMissing) {
        co_await loadIn(state);
    }
    std::optional<AsrModels> models;
    {
        std::lock_guard lock(state->mutex);
        // Copied, not moved, so the models remain for the next stream. cleanupIn needs the stream
        // lock held here, so it cannot drop them between the load and this copy.
        models = state->loadedModels;
    }
    if (!models) {
        throw SlidingWindowAsrError::modelsNotLoaded();
    }
    state->logger.info("Creating new stream for source: " + state->name(source));
    auto stream = std::make_shared<SlidingWindowAsrManager>(std::move(config), state->executor, state->clock);
    // The models go in before streaming starts, and the map entry comes last, so getStream cannot
    // return a stream that is only half set up.
    stream->loadModels(std::move(*models));
    stream->startStreaming(source);
    {
        std::lock_guard lock(state->mutex);
        state->streams[source] = stream;
    }
    co_return stream;
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::getStream(AudioSource source) const
{
    return state_->lookUp(state_->streams, source);
}

void SlidingWindowAsrSession::removeStream(AudioSource source) { state_->forget(state_->streams, source, "stream"); }

SlidingWindowAsrSession::Streams SlidingWindowAsrSession::activeStreams() const
{
    std::lock_guard lock(state_->mutex);
    // Returns a snapshot: later additions and removals do not show in it, though the stream
    // objects are shared.
    return state_->streams;
}

lumora::Task<std::shared_ptr<StreamingAsrManager>> SlidingWindowAsrSession::createEngine(
    StreamingModelVariant variant, AudioSource source)
{
    return createEngineIn(state_, variant, source);
}

// Works like createStreamIn but without modelsLock, because each engine loads its own models. The
// map is keyed by source alone, so changing the variant takes a removeEngine first.
lumora::Task<std::shared_ptr<StreamingAsrManager>> SlidingWindowAsrSession::createEngineIn(
    std::shared_ptr<State> state, StreamingModelVariant variant, AudioSource source)
{
    auto const guard = co_await state->engineLocks[State::slot(source)].acquire();
    {
        std::lock_guard lock(state->mutex);
        if (auto engine = state->existing(state->engines, source, "Engine", "engine")) {
            co_return engine;
        }
    }
    state->logger.info("Creating " + std::string(displayName(variant)) + " engine for source: " + state->name(source));
    auto engine = createManager(variant);
    // Until this load succeeds the engine is known only here; getEngine returns null meanwhile,
    // and a throw leaves the map as it was.
    co_await engine->loadModels();
    {
        std::lock_guard lock(state->mutex);
        state->engines[source] = engine;
    }
    co_return engine;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::getEngine(AudioSource source) const
{
    return state_->lookUp(state_->engines, source);
}

void SlidingWindowAsrSession::removeEngine(AudioSource source) { state_->forget(state_->engines, source, "engine"); }

lumora::Task<void> SlidingWindowAsrSession::cleanup() { return cleanupIn(state_); }

lumora::Task<void> SlidingWindowAsrSession::cleanupIn(std::shared_ptr<State> state)
{
    // A creation still under way finishes first, so that nothing it makes outlives the clean-up.
    auto const microphoneStream = co_await state->streamLocks[0].acquire();
    // Two clean-ups take the four locks in the same order, and a creation holds just one of them,
    // so they cannot block each other in a circle.
    auto const systemStream = co_await state->streamLocks[1].acquire();
    auto const microphoneEngine = co_await state->engineLocks[0].acquire();
    auto const systemEngine = co_await state->engineLocks[1].acquire();
    state->logger.info("Cleaning up SlidingWindowAsrSession...");
    Streams streams;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engines;
    {
        std::lock_guard lock(state->mutex);
        // Copied so that cancel and reset run without the mutex and the getters stay available
        // meanwhile.
        streams = state->streams;
        engines = state->engines;
    }
    for (auto const& [source, stream] : streams) {
        stream->cancel();
        state->logger.info("Cancelled stream for source: " + state->name(source));
    }
    for (auto const& [source, engine] : engines) {
        // One failing reset must not stop the other engine's reset or the clearing of the maps
        // below.
        try {
            co_await engine->reset();
        } catch (...) {
        }
        state->logger.info("Reset engine for source: " + state->name(source));
    }
    {
        std::lock_guard lock(state->mutex);
        // The local copies still hold the objects, so clearing the maps destroys no stream or
        // engine while the mutex is locked.
        state->streams.clear();
        state->engines.clear();
        state->loadedModels.reset();
    }
    state->logger.info("SlidingWindowAsrSession cleanup complete");
}

} // namespace velquor
