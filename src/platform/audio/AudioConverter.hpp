#pragma once

#include "platform/audio/AudioPCMBuffer.hpp"

#include <memory>
#include <vector>

struct SRC_STATE_tag;
struct soxr;

namespace lumora::audio {

// Converts a stream of buffers from one format to another: sample rate (libsamplerate, libsoxr), channels (down-mix to
// mono or unchanged), sample type and layout (interleaved or not). Stateful: samples held back for resampling come out
// with the next buffer, or with flush() at the end of input. One thread at a time.
class AudioConverter {
public:
    enum class Status { haveData, error };
    // The converters. Only the sinc filters keep what lies above the output's band from folding onto the audio when
    // the rate goes down; linear interpolation costs about a tenth and is safe for raising the rate (both
    // libsamplerate's). The best sinc filter is the flattest and steepest, for audio that a model reads: libsoxr's
    // polyphase filter at its very high quality, flat to 97% of the output's band as libsamplerate's best filter is,
    // at a fraction of that filter's cost.
    enum class Resampler { sincFastest, linear, sincBest };

    // Nothing when the pair is not convertible (an unusable format, or a channel change other than to mono).
    static std::unique_ptr<AudioConverter> create(
        AudioFormat const& input, AudioFormat const& output, Resampler resampler = Resampler::sincFastest);
    ~AudioConverter();

    AudioConverter(AudioConverter const&) = delete;
    AudioConverter& operator=(AudioConverter const&) = delete;

    AudioFormat const& inputFormat() const { return input_; }
    AudioFormat const& outputFormat() const { return output_; }

    // Converts the whole input into `output` (its frame length is set; 0 is possible while the resampler fills).
    // `input` must be in the input format and `output` in the output format; otherwise the status is error.
    Status convert(AudioPCMBuffer const& input, AudioPCMBuffer& output);
    // Ends the input: writes the samples still held back into `output`. A tail longer than `output` comes out over
    // further calls, until one leaves `output` short of full (no frames at all once everything is out); the next
    // input then starts a new stream.
    Status flush(AudioPCMBuffer& output);

private:
    void stage(AudioPCMBuffer const& input);
    Status drain(AudioPCMBuffer& output, bool endOfInput);
    Status drainBest(AudioPCMBuffer& output, bool endOfInput);
    void write(float const* frames, std::size_t count, AudioPCMBuffer& output) const;

    AudioConverter(AudioFormat const& input, AudioFormat const& output, SRC_STATE_tag* state, soxr* best);

    AudioFormat input_;
    AudioFormat output_;
    SRC_STATE_tag* state_; // null when the rates are equal or the best filter resamples
    soxr* best_; // the best filter's resampler, or null
    std::vector<float> staged_; // input frames, interleaved in output channels, not yet taken by the resampler
    std::vector<float> resampled_;
};

} // namespace lumora::audio
