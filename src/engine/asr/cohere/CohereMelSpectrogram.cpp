/*
 * Turns audio samples into normalised log-mel rows. The constructor does the lasting work once: it
 * fixes the FFT length, centres the window in it, builds the filterbank and notes where each
 * filter is non-zero. compute reads that state without changing it and takes each frame through
 * window, transform, power, filters and log. Normalisation comes last because a row's mean and
 * deviation need all its valid frames. Buffers and the FFT setup belong to the single call, which
 * is what lets threads share one object.
 */
#include "engine/asr/cohere/CohereMelSpectrogram.hpp"

#include "engine/asr/cohere/CohereAsrConfig.hpp"
#include "engine/foundation/AudioMelSpectrogram.hpp"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace velquor {
namespace {

// kiss_fftr transforms through a scratch buffer inside its setup: threads sharing one setup would overwrite each
// other's frames, so each analysis plans its own.
class RealTransform {
public:
    explicit RealTransform(int nFFT)
        : setup_(kiss_fftr_alloc(nFFT, 0, nullptr, nullptr))
    {
        if (setup_ == nullptr) {
            throw std::runtime_error("vDSP.FFT setup failed for n=" + std::to_string(nFFT));
        }
    }
    ~RealTransform() { kiss_fftr_free(setup_); }
    // The destructor frees the setup, so a copy would free it a second time.
    RealTransform(RealTransform const&) = delete;
    RealTransform& operator=(RealTransform const&) = delete;

    kiss_fftr_state* setup() const { return setup_; }

private:
    kiss_fftr_state* setup_;
};

constexpr float melBreak = 15.0f; // the mel of 1000 Hz
constexpr float logStep = 0.068751775f; // ln(6.4) / 27
constexpr float linearStep = 66.666664f; // 200 / 3

// Linear below 1000 Hz and logarithmic from there on; both branches give 15 at 1000 Hz, so the
// scale has no jump. 8000 Hz becomes 15 + ln(8) / 0.06875, about 45.25 mel.
float cohereHertzToMel(float hz)
{
    return hz >= 1000.0f ? melBreak + std::log(hz / 1000.0f) / logStep : hz / linearStep;
}

float cohereMelToHertz(float mel)
{
    return mel >= melBreak ? 1000.0f * std::exp((mel - melBreak) * logStep) : linearStep * mel;
}

// The smallest power of two that is not below the window length: 400 gives 512.
int fftLength(int winLength)
{
    if (winLength < 2) {
        return 1;
    }
    int n = 1;
    while (n < winLength) {
        n *= 2;
    }
    return n;
}

} // namespace

CohereMelSpectrogram::Config CohereMelSpectrogram::Config::standard()
{
    using Mel = CohereAsrConfig::MelSpec;
    return { CohereAsrConfig::sampleRate, 400, Mel::hopLength, Mel::nMels, Mel::fMin, Mel::fMax, Mel::preemphasis, 2.0f,
        5.9604645e-8f, 1e-5f };
}

CohereMelSpectrogram::CohereMelSpectrogram(Config config)
    : config_(config)
{
    if (config_.hopLength < 1) {
        throw std::invalid_argument(
            "CohereMelSpectrogram: hopLength must be at least 1, got " + std::to_string(config_.hopLength));
    }
    if (config_.winLength < 2) {
        throw std::invalid_argument(
            "CohereMelSpectrogram: winLength must be at least 2, got " + std::to_string(config_.winLength));
    }
    nFFT_ = fftLength(config_.winLength);
    auto const window = AudioMelSpectrogram::makeHannWindow(config_.winLength, false);
    paddedWindow_.assign(std::size_t(nFFT_), 0.0f);
    // Centres the window between equal runs of zeros: 400 samples in an FFT of 512 start at index
    // 56. The Hann peak then stays in the middle of the frame.
    std::copy(window.begin(), window.begin() + std::min<std::ptrdiff_t>(std::ssize(window), nFFT_),
        paddedWindow_.begin() + (nFFT_ - std::min(config_.winLength, nFFT_)) / 2);
    melFilter_ = slaneyFilterbank(config_.sampleRate, nFFT_, config_.nMels, config_.fMin, config_.fMax);
    for (auto const& row : melFilter_) {
        auto const nonZero = [](float weight) { return weight != 0.0f; };
        // A row without any weight gives first at its end and last at its beginning. The max below
        // turns that into an empty span instead of one that runs backwards.
        auto const first = std::find_if(row.begin(), row.end(), nonZero);
        auto const last = std::find_if(row.rbegin(), row.rend(), nonZero).base();
        filterSpans_.emplace_back(std::size_t(first - row.begin()), std::size_t(std::max(first, last) - row.begin()));
    }
    RealTransform const planned(nFFT_); // a length no transform can be planned for fails here, not at the first call
}

CohereMelSpectrogram::~CohereMelSpectrogram() = default;

// Each filter needs a lower, a centre and an upper edge and shares them with its neighbours, hence
// two edges more than filters. With 128 filters from 0 to 8000 Hz the step is 45.25 / 129, about
// 0.35 mel, which puts the second edge near 23.4 Hz.
std::vector<float> CohereMelSpectrogram::slaneyBandEdges(float fMin, float fMax, int nMels)
{
    float const melMin = cohereHertzToMel(fMin);
    float const melMax = cohereHertzToMel(fMax);
    std::vector<float> edges(std::size_t(std::max(nMels, 0)) + 2);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        edges[i] = cohereMelToHertz(melMin + float(i) * (melMax - melMin) / float(nMels + 1));
    }
    return edges;
}

std::vector<std::vector<float>> CohereMelSpectrogram::slaneyFilterbank(
    int sampleRate, int nFFT, int nMels, float fMin, float fMax)
{
    auto const edges = slaneyBandEdges(fMin, fMax, nMels);
    std::size_t const bins = std::size_t(nFFT / 2 + 1);
    std::vector<std::vector<float>> weights(std::size_t(std::max(nMels, 0)), std::vector<float>(bins, 0.0f));
    for (std::size_t j = 0; j < weights.size(); ++j) {
        float const lower = edges[j];
        float const centre = edges[j + 1];
        float const upper = edges[j + 2];
        for (std::size_t k = 0; k < bins; ++k) {
            // Centre frequency of FFT bin k; at 16 kHz and a length of 512 the bins lie 31.25 Hz
            // apart.
            float const f = float(k) * float(sampleRate) / float(nFFT);
            if (f < lower || f > upper) {
                continue;
            }
            weights[j][k] = f <= centre ? (f - lower) / std::max(1e-10f, centre - lower)
                                        : (upper - f) / std::max(1e-10f, upper - centre);
        }
        // Wide filters get a lower peak, so a high band does not gain energy just by covering more
        // bins. The fixed value is 2 / 1e-10, which keeps a filter of no width from dividing by
        // zero.
        float const area = upper - lower <= 1e-10f ? 2e10f : 2.0f / (upper - lower);
        for (auto& weight : weights[j]) {
            weight *= area;
        }
    }
    return weights;
}

int CohereMelSpectrogram::validFrameCount(std::int64_t samples) const
{
    return int(std::max<std::int64_t>(0, samples) / config_.hopLength);
}

// Overwrites power with nFFT / 2 + 1 values. bins is really an array of kiss_fft_cpx of that same
// size, passed as void pointer so that the header need not know the type; a smaller buffer would
// be overrun.
void CohereMelSpectrogram::powerInto(
    kiss_fftr_state* setup, std::vector<float>& frame, std::vector<float>& power, void* bins) const
{
    auto* out = static_cast<kiss_fft_cpx*>(bins);
    kiss_fftr(setup, frame.data(), out);
    float const p = config_.magPower;
    std::size_t const half = std::size_t(nFFT_ / 2);
    for (std::size_t k = 0; k <= half; ++k) {
        // For real input the first and the last bin have no imaginary part, so the absolute value
        // of the real part is their magnitude.
        float const magnitude = k == 0 ? std::abs(out[0].r)
            : k == half                ? std::abs(out[half].r)
                                       : std::hypot(out[k].r, out[k].i);
        power[k] = p == 2.0f ? magnitude * magnitude : p == 1.0f ? magnitude : std::pow(magnitude, p);
    }
}

std::vector<float> CohereMelSpectrogram::spectrum(std::span<float const> frame) const
{
    std::vector<float> buffer(std::size_t(nFFT_), 0.0f);
    // A short frame is filled up with zeros and a long one is cut to nFFT samples.
    std::copy_n(frame.begin(), std::min(frame.size(), buffer.size()), buffer.begin());
    std::vector<float> power(std::size_t(nFFT_ / 2 + 1));
    std::vector<kiss_fft_cpx> bins(power.size());
    RealTransform const transform(nFFT_);
    powerInto(transform.setup(), buffer, power, bins.data());
    return power;
}

CohereMelSpectrogram::Output CohereMelSpectrogram::compute(std::span<float const> audio) const
{
    std::int64_t const n = std::ssize(audio);
    std::int64_t const hop = config_.hopLength;
    int const valid = validFrameCount(n);
    std::int64_t const pad = nFFT_ / 2;
    // Half an FFT length of zeros on both sides centres frame t on sample t * hop and lets the
    // first and last frames read past the audio without leaving the buffer.
    std::vector<float> padded(std::size_t(n + 2 * pad), 0.0f);
    float* signal = padded.data() + pad;
    if (config_.preemph != 0.0f && n > 1) {
        // The first sample has no predecessor and stays as it is. With a factor of 0.97 a constant
        // signal of 1 becomes 1, 0.03, 0.03 and so on.
        signal[0] = audio[0];
        for (std::int64_t i = 1; i < n; ++i) {
            signal[i] = audio[std::size_t(i)] - config_.preemph * audio[std::size_t(i - 1)];
        }
    } else {
        std::copy(audio.begin(), audio.end(), signal);
    }
    // The padding and the FFT length cancel out, leaving n / hop + 1 frames, one more than the
    // valid count. 16000 samples at a hop of 160 give 101 frames, 100 of them valid.
    std::int64_t const frames = (n + 2 * pad - nFFT_) / hop + 1;
    Output output { std::vector<std::vector<float>>(melFilter_.size(), std::vector<float>(std::size_t(frames), 0.0f)),
        valid };
    std::vector<float> frame(static_cast<std::size_t>(nFFT_), 0.0f);
    std::vector<float> power(std::size_t(nFFT_ / 2 + 1));
    std::vector<kiss_fft_cpx> bins(power.size());
    RealTransform const transform(nFFT_);
    for (std::int64_t t = 0; t < frames; ++t) {
        float const* start = padded.data() + t * hop;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = start[i] * paddedWindow_[i];
        }
        powerInto(transform.setup(), frame, power, bins.data());
        for (std::size_t j = 0; j < melFilter_.size(); ++j) {
            float energy = 0.0f;
            // Bins outside the span have zero weight, so skipping them saves time and leaves the
            // sum unchanged.
            for (std::size_t k = filterSpans_[j].first; k < filterSpans_[j].second; ++k) {
                energy += melFilter_[j][k] * power[k];
            }
            // The guard keeps the logarithm finite on silence: zero energy with a guard of 2^-24
            // gives about -16.64.
            output.mel[j][std::size_t(t)] = std::log(energy + config_.logZeroGuard);
        }
    }
    normalise(output.mel, valid);
    return output;
}

// Works on each row by itself, so every mel bin gets its own mean and deviation. Valid values of
// 1, 2 and 3 have mean 2 and deviation 1 and become roughly -1, 0 and 1.
void CohereMelSpectrogram::normalise(std::vector<std::vector<float>>& mel, int validFrames) const
{
    std::size_t const v = std::size_t(validFrames);
    for (auto& row : mel) {
        // The deviation divides by v - 1, so it needs two valid frames; a single valid frame keeps
        // its plain log values.
        if (validFrames > 1 && v <= row.size()) {
            // Sums in double: a row of equal values then has its own value as mean, exactly, and becomes zeros.
            double sum = 0;
            for (std::size_t t = 0; t < v; ++t) {
                sum += row[t];
            }
            double const mean = sum / double(v);
            double squares = 0;
            for (std::size_t t = 0; t < v; ++t) {
                squares += (row[t] - mean) * (row[t] - mean);
            }
            float deviation = float(std::sqrt(squares / double(v - 1)));
            if (!std::isfinite(deviation)) {
                deviation = 0.0f;
            }
            for (std::size_t t = 0; t < v; ++t) {
                row[t] = float((row[t] - mean) / double(deviation + config_.cmvnEpsilon));
            }
        }
        // Frames past the valid count become zero, the mean of a normalised row. With no valid
        // frame the whole row is cleared.
        for (std::size_t t = std::min(v, row.size()); t < row.size(); ++t) {
            row[t] = 0.0f;
        }
    }
}

// The first row's length decides between cutting and padding, so the rows should be equally long.
// For 3500 fixed frames, 101 frames with 100 valid gain 3399 zeros and keep the count of 100,
// while 3601 with 3600 valid are cut and the count drops to 3500.
std::pair<std::vector<std::vector<float>>, int> CohereMelSpectrogram::padOrTruncate(
    std::vector<std::vector<float>> mel, int validFrames, int fixedFrames)
{
    if (mel.empty()) {
        return { std::move(mel), 0 };
    }
    std::size_t const fixed = std::size_t(std::max(fixedFrames, 0));
    std::size_t const frames = mel.front().size();
    if (fixed < frames) {
        for (auto& row : mel) {
            row.resize(std::min(row.size(), fixed));
        }
    } else if (fixed > frames) {
        for (auto& row : mel) {
            row.resize(row.size() + (fixed - frames), 0.0f);
        }
    }
    return { std::move(mel), std::min(validFrames, fixedFrames) };
}

} // namespace velquor
