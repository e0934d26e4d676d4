#pragma once

#include "engine/asr/AsrModels.hpp"
#include "engine/asr/BundleHub.hpp"
#include "engine/asr/streaming/SlidingWindowAsrConfig.hpp"
#include "engine/asr/streaming/SlidingWindowAsrManager.hpp"
#include "engine/asr/streaming/StreamingAsrManager.hpp"
#include "engine/asr/streaming/StreamingModelVariant.hpp"
#include "engine/foundation/AudioSource.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <map>
#include <memory>

namespace velquor {

// Several live sources recognised at once over one set of loaded recogniser models: each source gets its own
// sliding-window stream on the shared models (the models are shared, the decoding state is not), and may also hold one
// streaming engine of the streaming catalogue, which loads models of its own.
//
// Every call may run from any thread. Creating a stream or an engine waits for an earlier creation for the same source
// and then hands back what that one made; the models load once however many streams ask at the same time. The session
// keeps the only references it has in its two maps: a stream or engine removed from them lives on while a caller holds
// it, and a stream that nobody holds ends its recognition.
class SlidingWindowAsrSession {
public:
    using Streams = std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>>;

    // `executor` (the engine's pool when null) and `clock` go to every stream and must outlive them; `hub` fetches
    // and loads the recogniser models.
    explicit SlidingWindowAsrSession(lumora::Executor* executor = nullptr,
        lumora::Clock const& clock = lumora::SystemClock::shared(), BundleHub hub = BundleHub::standard());
    ~SlidingWindowAsrSession();
    SlidingWindowAsrSession(SlidingWindowAsrSession const&) = delete;
    SlidingWindowAsrSession& operator=(SlidingWindowAsrSession const&) = delete;

    // Downloads (when missing) and loads the version 3 models with the int8 encoder into the default models folder,
    // once. The hub's and the bundle's errors pass unchanged and leave the session without models.
    lumora::Task<void> loadModels();
    // The source's started stream, made on the shared models (loaded first when missing). A source that already has a
    // stream gets it back with a warning, whatever `config` says. Throws the loading errors, modelsNotLoaded and the
    // stream's own errors (invalidConfiguration for a window longer than the model's input); a failed stream is not
    // kept.
    lumora::Task<std::shared_ptr<SlidingWindowAsrManager>> createStream(
        AudioSource source, SlidingWindowAsrConfig config = SlidingWindowAsrConfig::defaults());
    std::shared_ptr<SlidingWindowAsrManager> getStream(AudioSource source) const;
    // Forgets the source's stream; it is neither cancelled nor cleaned up.
    void removeStream(AudioSource source);
    Streams activeStreams() const;

    // The source's loaded engine of `variant`. A source that already has an engine gets it back with a warning,
    // whatever its variant. Throws the catalogue's and the engine's loading errors; a failed engine is not kept.
    lumora::Task<std::shared_ptr<StreamingAsrManager>> createEngine(StreamingModelVariant variant, AudioSource source);
    std::shared_ptr<StreamingAsrManager> getEngine(AudioSource source) const;
    // Forgets the source's engine; it is neither reset nor cleaned up.
    void removeEngine(AudioSource source);

    // Cancels every stream and resets every engine (a failing reset is passed over), microphone before system, then
    // forgets them and the models: the next stream loads them again.
    lumora::Task<void> cleanup();

private:
    struct State;
    static lumora::Task<void> loadIn(std::shared_ptr<State> state);
    static lumora::Task<std::shared_ptr<SlidingWindowAsrManager>> createStreamIn(
        std::shared_ptr<State> state, AudioSource source, SlidingWindowAsrConfig config);
    static lumora::Task<std::shared_ptr<StreamingAsrManager>> createEngineIn(
        std::shared_ptr<State> state, StreamingModelVariant variant, AudioSource source);
    static lumora::Task<void> cleanupIn(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace velquor
