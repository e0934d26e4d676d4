// The dictation's capture consumer per 20 ms frame: the relay to the recogniser, the take-over buffer of a cloud
// dictation, the speech count and the append to the pending WAV recording. Reported as "realtime_fraction": CPU time
// per frame over the 20 ms the frame lasts. Target: below 0.001 (0.1% of real time) on one core.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/DictationAudioStore.hpp"
#include "audio/SpeechRecognitionProvider.hpp"
#include "dictation/DictationAudioConsumer.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"

namespace {

using namespace lumora;

// Takes its short lock and keeps the count, as a recogniser hands a frame over to its own queue.
class HandOverRecognizer final : public SpeechRecognitionProvider {
public:
    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return false; }
    DictationAudioFormats const& requiredAudioFormats() const override { return formats_; }
    std::exception_ptr audioUnavailableError() const override { return nullptr; }
    void append(DictationAudioFrame const& frame) override
    {
        std::lock_guard lock(mutex_);
        bytes_ += frame.pcm16k.size();
    }
    void appendPCM16(PCMBytes const&) override { }
    void start(std::string const&, std::vector<std::string> const&, TextHandler, EndHandler) override { }
    void stop() override { }
    void cancel() override { }

private:
    std::string identifier_ = "bench";
    DictationAudioFormats formats_;
    std::mutex mutex_;
    std::size_t bytes_ = 0; // guarded by mutex_
};

void BM_DictationConsumerPer20msFrame(benchmark::State& state)
{
    auto const folder = std::filesystem::temp_directory_path() / "lumora-bench-consumer";
    std::filesystem::remove_all(folder);
    auto const store = std::make_shared<DictationAudioStore>(folder);
    store->beginRecording();
    auto const relay = std::make_shared<DictationProviderRelay>();
    HandOverRecognizer recognizer;
    relay->attach(&recognizer, std::make_shared<LocalAudioBufferStore>());
    auto const consume = dictationAudioConsumer(relay, store);

    DictationAudioFrame frame { nullptr, PCMBytes(640, 0x11), std::nullopt, false };
    std::int64_t frames = 0;
    for (auto _ : state) {
        frame.isSpeech = (frames % 2) == 0;
        consume(frame);
        ++frames;
    }
    benchmark::DoNotOptimize(relay->speechBytes());
    state.counters["realtime_fraction"] = benchmark::Counter(
        static_cast<double>(frames) * 0.020, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    store->finishRecording(std::nullopt);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DictationConsumerPer20msFrame)->MinTime(2.0);

} // namespace
