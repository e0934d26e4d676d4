/*
 * Runs the conformance suite against a tiny recogniser that needs no model files, so a failure
 * here points at the suite or this class and not at a model. Appended audio is resampled into a
 * buffer, whole blocks are judged by loudness, and each loud one adds a word to the transcript.
 * One mutex covers all the changing state, which lets the suite call from several threads.
 */
#include "engine/StreamingAsrManagerConformance.hpp"
#include "engine/foundation/AudioConverter.hpp"

#include <cmath>
#include <mutex>

namespace velquor::streaming_conformance_test {
namespace {

// The smallest recogniser the suite can hold to account: it "hears" one word per whole 0.1 s of loud buffered audio.
// It keeps the suite itself honest until a real recogniser instantiates it.
class LoudBlockRecogniser final : public StreamingAsrManager {
public:
    std::string displayName() const override { return "loud blocks"; }

    lumora::Task<void> loadModels() override
    {
        std::lock_guard const lock(mutex_);
        loaded_ = true;
        co_return;
    }

    void appendAudio(lumora::audio::AudioPCMBuffer const& buffer) override
    {
        // Resampling comes before the lock, so a long conversion does not hold up a thread that
        // only wants the partial text.
        auto samples = converter_.resampleBuffer(buffer);
        std::lock_guard const lock(mutex_);
        samples_.insert(samples_.end(), samples.begin(), samples.end());
    }

    lumora::Task<void> processBufferedAudio() override
    {
        processBlocks();
        co_return;
    }

    lumora::Task<std::string> finish() override
    {
        // processBlocks() takes the mutex itself, and std::mutex is not recursive, so it has to
        // return before the lock below is taken.
        processBlocks();
        std::lock_guard const lock(mutex_);
        co_return transcript_;
    }

    lumora::Task<void> reset() override
    {
        std::lock_guard const lock(mutex_);
        // loaded_ and callback_ are left alone: the suite expects the next stream to work without
        // loading or setting the callback again.
        samples_.clear();
        transcript_.clear();
        co_return;
    }

    lumora::Task<void> cleanup() override
    {
        std::lock_guard const lock(mutex_);
        samples_.clear();
        transcript_.clear();
        loaded_ = false;
        co_return;
    }

    void setPartialTranscriptCallback(std::function<void(std::string const&)> callback) override
    {
        std::lock_guard const lock(mutex_);
        callback_ = std::move(callback);
    }

    std::string getPartialTranscript() override
    {
        std::lock_guard const lock(mutex_);
        return transcript_;
    }

private:
    static constexpr std::size_t blockSamples = 1600;

    void processBlocks()
    {
        // Held to the end, the callback included, so a callback must not call back into this
        // recogniser or it would wait on its own lock.
        std::lock_guard const lock(mutex_);
        if (!loaded_) {
            throw ASRError::notInitialized();
        }
        bool heard = false;
        while (samples_.size() >= blockSamples) {
            double energy = 0.0;
            for (std::size_t i = 0; i < blockSamples; ++i) {
                energy += double(samples_[i]) * samples_[i];
            }
            // The block is removed whether loud or quiet. Fewer than 1600 samples stay for the
            // next call, and finish() does not pad them.
            samples_.erase(samples_.begin(), samples_.begin() + blockSamples);
            // This is the root mean square. The conformer's tone of amplitude 0.3 gives about
            // 0.21, well over 0.01, and its silent buffer gives 0.
            if (std::sqrt(energy / blockSamples) > 0.01) {
                transcript_ += transcript_.empty() ? "word" : " word";
                heard = true;
            }
        }
        // Called at most once per pass, with the whole transcript, however many loud blocks the
        // pass held.
        if (heard && callback_) {
            callback_(transcript_);
        }
    }

    AudioConverter const converter_;
    std::mutex mutex_; // guards: loaded_, samples_, transcript_, callback_
    bool loaded_ = false;
    std::vector<float> samples_;
    std::string transcript_;
    std::function<void(std::string const&)> callback_;
};

struct LoudBlockConformer {
    static std::unique_ptr<StreamingAsrManager> make() { return std::make_unique<LoudBlockRecogniser>(); }

    // Half a second of a 440 Hz tone at 48 kHz in five buffers, then a quiet one.
    static std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> speech()
    {
        lumora::audio::AudioFormat const format { 48000, 1, lumora::audio::SampleType::float32, false };
        std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> buffers;
        for (int piece = 0; piece < 6; ++piece) {
            auto buffer = lumora::audio::AudioPCMBuffer::make(format, 4800);
            buffer->setFrameLength(4800);
            auto samples = buffer->floatSamples();
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // Each 4800-frame piece restarts the sine at phase 0, yet the joins are smooth:
                // 0.1 s of 440 Hz is exactly 44 cycles.
                samples[i] = piece < 5 ? 0.3F * std::sin(2.0F * 3.14159265F * 440.0F * float(i) / 48000.0F) : 0.0F;
            }
            buffers.push_back(std::move(buffer));
        }
        return buffers;
    }
};

} // namespace
} // namespace velquor::streaming_conformance_test

namespace velquor::test {
INSTANTIATE_TYPED_TEST_SUITE_P(
    LoudBlocks, StreamingAsrManagerConformance, velquor::streaming_conformance_test::LoudBlockConformer);
} // namespace velquor::test
