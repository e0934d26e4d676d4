#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

struct kiss_fftr_state;

namespace velquor {

// The Cohere encoder's front end: pre-emphasis, centred frames under a zero-padded symmetric Hann window, a real FFT,
// a magnitude power, a Slaney mel filterbank, a guarded natural log and per-bin mean and variance normalisation over
// the frames that lie on real audio. Immutable once built: any number of threads may call compute at once.
class CohereMelSpectrogram {
public:
    struct Config {
        int sampleRate = 0; // Hz
        int winLength = 0; // samples, at least 2
        int hopLength = 0; // samples, at least 1
        int nMels = 0;
        float fMin = 0; // Hz
        float fMax = 0; // Hz
        float preemph = 0; // 0 turns pre-emphasis off
        float magPower = 0; // exponent of the spectral magnitude
        float logZeroGuard = 0; // added to every mel energy before the log
        float cmvnEpsilon = 0; // added to every standard deviation

        // The recogniser's settings: 16 kHz, a 25 ms window (FFT of 512), 10 ms hop, 128 bins to 8 kHz,
        // pre-emphasis 0.97, power spectrum, log guard 2^-24, epsilon 1e-5.
        static Config standard();
    };

    struct Output {
        std::vector<std::vector<float>> mel; // nMels rows of one value per frame
        int validFrames = 0; // frames on real audio
    };

    // Throws std::invalid_argument for a hop below 1 or a window below 2, and std::runtime_error
    // ("vDSP.FFT setup failed for n=" and the length) when no FFT of that length can be planned.
    explicit CohereMelSpectrogram(Config config);
    ~CohereMelSpectrogram();
    CohereMelSpectrogram(CohereMelSpectrogram const&) = delete;
    CohereMelSpectrogram& operator=(CohereMelSpectrogram const&) = delete;

    Config const& config() const { return config_; }
    int nFFT() const { return nFFT_; }

    Output compute(std::span<float const> audio) const;
    // max(0, samples) / hopLength.
    int validFrameCount(std::int64_t samples) const;

    // |X[k]|^magPower for k = 0 … nFFT/2 of one frame of nFFT samples (already windowed), X the plain DFT.
    std::vector<float> spectrum(std::span<float const> frame) const;

    // The mel rows cut or zero-padded to `fixedFrames` frames, with min(validFrames, fixedFrames); no rows stay
    // none, with 0.
    static std::pair<std::vector<std::vector<float>>, int> padOrTruncate(
        std::vector<std::vector<float>> mel, int validFrames, int fixedFrames);

    // The nMels + 2 band edges in hertz, evenly spaced on the Slaney mel scale from fMin to fMax.
    static std::vector<float> slaneyBandEdges(float fMin, float fMax, int nMels);
    // nMels rows of nFFT/2 + 1 triangular weights over those edges, each row scaled to area 2 / (upper − lower).
    static std::vector<std::vector<float>> slaneyFilterbank(
        int sampleRate, int nFFT, int nMels, float fMin, float fMax);

private:
    void powerInto(kiss_fftr_state* setup, std::vector<float>& frame, std::vector<float>& power, void* bins) const;
    void normalise(std::vector<std::vector<float>>& mel, int validFrames) const;

    Config config_;
    int nFFT_ = 1;
    std::vector<float> paddedWindow_;
    std::vector<std::vector<float>> melFilter_;
    std::vector<std::pair<std::size_t, std::size_t>> filterSpans_; // each row's non-zero bins [first, end)
};

} // namespace velquor
