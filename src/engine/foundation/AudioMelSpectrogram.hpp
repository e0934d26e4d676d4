#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

struct kiss_fft_state;

namespace velquor {

// Log-mel features on the Slaney scale: a power spectrum per frame projected onto a triangular filterbank, then a
// floored natural logarithm. The window, filterbank and DFT plan never change after construction, so `compute` may run
// on several threads at once; `computeFlat` and `computeFlatTransposed` write the object's scratch buffers and must be
// called by one owner at a time.
class AudioMelSpectrogram {
public:
    enum class LogFloorMode { additive = 0, clamped = 1 };
    enum class PaddingMode { center = 0, prePadded = 1 };

    // Flat features: band-major (band x numFrames + frame) or frame-major (frame x nMels + band).
    struct FlatResult {
        std::vector<float> mel;
        int melLength = 0; // frames computed
        int numFrames = 1; // frames rounded up to a multiple of padTo
    };

    // [1][band][frame], or empty with no batch level when no frame fits.
    struct NestedResult {
        std::vector<std::vector<std::vector<float>>> mel;
        int melLength = 0;
    };

    static constexpr float fMinHz = 0.0f;
    static constexpr float padValue = 0.0f;

    // Throws std::invalid_argument for a negative size, a hop below 1 or a window longer than the DFT: every
    // computation assumes the windowed frame fits the DFT buffer and that frames advance.
    explicit AudioMelSpectrogram(int sampleRate = 16000, int nMels = 128, int nFFT = 512, int hopLength = 160,
        int winLength = 400, float preemph = 0.97f, int padTo = 1, float logFloor = 0x1p-24f,
        LogFloorMode logFloorMode = LogFloorMode::additive, bool windowPeriodic = false);
    ~AudioMelSpectrogram();

    AudioMelSpectrogram(AudioMelSpectrogram const&) = delete;
    AudioMelSpectrogram& operator=(AudioMelSpectrogram const&) = delete;

    int nFFT() const { return nFFT_; }

    NestedResult compute(std::span<float const> audio) const;
    FlatResult computeFlat(std::span<float const> audio, float lastAudioSample = 0.0f);
    FlatResult computeFlatTransposed(std::span<float const> audio, float lastAudioSample, PaddingMode paddingMode,
        std::optional<int> expectedFrameCount = std::nullopt);
    FlatResult computeFlatTransposed(std::span<float const> audio, float lastAudioSample = 0.0f);

    std::vector<float> const& getHannWindow() const { return hannWindow_; }
    std::vector<std::vector<float>> const& getFilterbank() const { return melFilterbank_; }

    static std::vector<float> makeHannWindow(int length, bool periodic);
    static std::vector<std::vector<float>> makeSlaneyMelFilterbank(
        int nFFT, int nMels, int sampleRate, float fMin, float fMax);

private:
    int bins() const { return nFFT_ / 2 + 1; }
    float floored(float value) const;
    std::vector<float> paddedSignal(std::span<float const> audio, float lastAudioSample, int pad, bool emphasise) const;
    FlatResult computeFrames(std::vector<float> const& padded, int frames, bool frameMajor);
    void computePowerSpectrum();
    std::vector<float> powerSpectrum(std::span<float const> input) const;
    std::vector<float> applyFilterbank(std::vector<float> const& power) const;

    int sampleRate_;
    int nFFT_;
    int hopLength_;
    int winLength_;
    float fMin_ = fMinHz;
    float fMax_;
    float preemph_;
    float logFloor_;
    LogFloorMode logFloorMode_;
    int nMels_;
    int padTo_;
    bool windowPeriodic_;
    std::vector<float> hannWindow_;
    std::vector<std::vector<float>> melFilterbank_;
    std::vector<float> melFilterbankFlat_;
    // Per band, the bins [first, last) where its triangle is not zero: the projection skips the rest.
    std::vector<std::pair<std::size_t, std::size_t>> melBandBins_;
    kiss_fft_state* fftSetup_ = nullptr; // absent when no DFT of length nFFT can be planned
    std::vector<float> fftIn_, fftOut_; // nFFT complex values, real and imaginary parts interleaved
    std::vector<float> powerSpec_;
    std::vector<float> frame_;
};

} // namespace velquor
