#pragma once

#include "engine/asr/BundleHub.hpp"
#include "engine/asr/vad/VadConfig.hpp"
#include "engine/asr/vad/VadSegment.hpp"
#include "engine/asr/vad/VadSegmentationConfig.hpp"
#include "engine/asr/vad/VadState.hpp"
#include "engine/asr/vad/VadStreamState.hpp"
#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumora::audio {
class AudioPCMBuffer;
} // namespace lumora::audio

namespace velquor {

class AudioSampleSource;
class DiskBackedAudioSampleSource;

// The voice activity detector: a Silero-type recurrent model over 16 kHz mono audio in windows of 4096 samples, one
// speech probability per window, with streaming events and speech segments built on it. Every call may run from any
// thread; each holds the manager's one lock for its whole length, model call included, on the awaiting thread. The
// manager keeps no per-signal state: callers carry VadState (or VadStreamState) from window to window.
class VadManager {
public:
    static constexpr int sampleRate = 16000;
    static constexpr std::int64_t chunkSize = 4096; // samples per window

    // Keeps the loaded model (which may be null: nothing but empty input can then be processed). `clock` times the
    // windows and must outlive the manager.
    VadManager(VadConfig config, std::shared_ptr<lumora::coreml::MLModel> vadModel,
        lumora::Clock const& clock = lumora::SystemClock::shared());
    VadManager(VadManager const&) = delete;
    VadManager& operator=(VadManager const&) = delete;

    // Loads "silero-vad-unified-256ms-v6.2.1.mlmodelc" of Repo::vad from `modelDirectory`/"Models" (the default base
    // folder when none), downloading it when missing and fetching it again once when it fails to load. Throws the
    // hub's errors unchanged, or VadError::modelLoadingFailed when the hub hands back no such model.
    static lumora::Task<std::shared_ptr<VadManager>> load(VadConfig config,
        std::optional<std::filesystem::path> modelDirectory = std::nullopt,
        DownloadProgressHandler progressHandler = {}, lumora::Clock const& clock = lumora::SystemClock::shared(),
        BundleHub hub = BundleHub::standard());
    // The user's application support folder followed by "Velquor".
    static std::filesystem::path defaultBaseFolder();

    bool isAvailable() const;
    VadConfig const& config() const { return config_; }
    VadConfig currentConfig() const { return config_; }
    AppLogger const& logger() const { return logger_; }

    // One window: brought to 4096 samples (cut, or padded with copies of its last sample; no samples give zeros), run
    // from `inputState` (VadState::initial() when none). Throws VadError (notInitialized, modelProcessingFailed).
    lumora::Task<VadResult> processChunk(std::vector<float> samples, std::optional<VadState> inputState = std::nullopt);

    // One result per window of 4096 samples, in order, from VadState::initial(); no samples give none, without a
    // model too. Throws what processChunk throws; a failed window drops the results before it.
    lumora::Task<std::vector<VadResult>> process(std::vector<float> samples);
    // The file converted to 16 kHz mono into a temporary file of samples, read window by window and deleted however
    // the call ends. The conversion's AudioSourceError passes unchanged.
    lumora::Task<std::vector<VadResult>> process(std::filesystem::path file);
    // The buffer converted to 16 kHz mono first; the converter's error passes unchanged.
    lumora::Task<std::vector<VadResult>> process(std::shared_ptr<lumora::audio::AudioPCMBuffer const> buffer);

    // One window of a stream: its probability, at most one event and the state for the next window. Throws what
    // processChunk throws; the caller's `state` stays usable for the next window.
    lumora::Task<VadStreamResult> processStreamingChunk(std::vector<float> samples, VadStreamState state,
        VadSegmentationConfig config = VadSegmentationConfig::defaults(), bool returnSeconds = false,
        int timeResolution = 1);
    static VadStreamState makeStreamState() { return VadStreamState::initial(); }

    // The speech segments of the samples, in time order. Throws what process throws.
    lumora::Task<std::vector<VadSegment>> segmentSpeech(
        std::vector<float> samples, VadSegmentationConfig config = VadSegmentationConfig::defaults());
    // The segments of per-window results of a signal of `totalSamples` samples. Never throws.
    lumora::Task<std::vector<VadSegment>> segmentSpeech(std::vector<VadResult> results, std::int64_t totalSamples,
        VadSegmentationConfig config = VadSegmentationConfig::defaults());
    // The samples of each segment, in order (a piece may be empty).
    lumora::Task<std::vector<std::vector<float>>> segmentSpeechAudio(
        std::vector<float> samples, VadSegmentationConfig config = VadSegmentationConfig::defaults());

private:
    struct Quiet { };
    VadManager(VadConfig config, std::shared_ptr<lumora::coreml::MLModel> vadModel, lumora::Clock const& clock, Quiet);

    // What one model call gives.
    struct ModelOutput {
        float probability = 0;
        std::vector<float> hiddenState;
        std::vector<float> cellState;
    };

    // The loading step: Repo::vad through the hub, into `baseFolder`/"Models".
    static lumora::Task<std::shared_ptr<lumora::coreml::MLModel>> loadModel(VadConfig config,
        std::filesystem::path baseFolder, DownloadProgressHandler progressHandler, BundleHub hub, AppLogger logger);

    // The steps below run under the lock.
    VadResult chunk(std::span<float const> samples, VadState const& state);
    // Fills the pooled inputs (context at 0, window at 64, zeros elsewhere) and runs the model once. Every failure is
    // logged and thrown as VadError::modelProcessingFailed with the failure's description.
    ModelOutput runModel(std::span<float const> window, VadState const& state);
    // The windows of `source` in order, from VadState::initial(); the pages of a file already read are let go.
    std::vector<VadResult> processWindows(
        AudioSampleSource const& source, DiskBackedAudioSampleSource const* file = nullptr);
    std::vector<VadSegment> segmentsOf(
        std::vector<VadResult> const& results, std::int64_t totalSamples, VadSegmentationConfig const& config) const;

    AppLogger logger_;
    VadConfig const config_;
    AudioConverter audioConverter_;
    lumora::Clock const* clock_;

    mutable std::mutex mutex_;
    // guards: memoryOptimizer_ (its pooled inputs, from filling to prediction), vadModel_
    ANEMemoryOptimizer memoryOptimizer_;
    std::shared_ptr<lumora::coreml::MLModel> vadModel_;
};

} // namespace velquor
