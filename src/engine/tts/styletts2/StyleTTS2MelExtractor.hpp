#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

struct kiss_fft_state;
struct kiss_fftr_state;

namespace velquor {

// Mono reference audio to the normalised log-mel spectrogram the StyleTTS2 reference encoder reads: centred frames,
// a periodic Hann window shorter than the transform, an HTK mel filterbank laid out on its own sample rate (not the
// audio's) without area normalisation, a natural logarithm and a fixed mean and deviation. Immutable after
// construction, so `compute` may run from several threads at once.
class StyleTTS2MelExtractor {
public:
    struct Result {
        std::vector<float> mel; // band-major: band m, frame t at m * frames + t
        int frames = 0;
    };

    // Throws std::invalid_argument naming the field: nFFT, hopLength or nMels below 1, winLength below 0 or above
    // nFFT.
    StyleTTS2MelExtractor(int nFFT, int winLength, int hopLength, int nMels, int filterSampleRate, float mean,
        float std, float logEpsilon);
    ~StyleTTS2MelExtractor();
    StyleTTS2MelExtractor(StyleTTS2MelExtractor const&) = delete;
    StyleTTS2MelExtractor& operator=(StyleTTS2MelExtractor const&) = delete;

    // Never fails; audio shorter than the pad repeats its edge samples.
    Result compute(std::span<float const> audio) const;

    int nFFT() const { return nFFT_; }
    int nMels() const { return nMels_; }
    int nFreqBins() const { return nFreqBins_; }
    std::uint32_t log2N() const { return log2N_; }
    std::vector<float> const& window() const { return window_; }
    // nMels rows of nFreqBins weights.
    std::vector<float> const& melFilterbankFlat() const { return melFilterbankFlat_; }

private:
    std::vector<float> reflectPadded(std::span<float const> audio) const;

    int nFFT_;
    int winLength_;
    int hopLength_;
    int nMels_;
    float mean_;
    float std_;
    float logEps_;
    std::vector<float> window_;
    std::vector<float> melFilterbankFlat_;
    // Each band's first and one-past-last bin of non-zero weight: the products outside add nothing.
    std::vector<std::pair<std::size_t, std::size_t>> bandBins_;
    int nFreqBins_;
    std::uint32_t log2N_;
    // A real transform for an even length (the same spectrum in half the work), else the complex one. The real
    // one is planned here only to refuse a length at construction: its scratch buffer makes it one thread's.
    kiss_fftr_state* realFftSetup_ = nullptr;
    kiss_fft_state* fftSetup_ = nullptr;
};

} // namespace velquor
