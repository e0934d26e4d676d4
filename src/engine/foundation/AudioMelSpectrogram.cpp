/*
 * Turns mono samples into log-mel features by cutting them into overlapping windowed frames,
 * taking the power spectrum of each and summing it under triangular bands. The constructor
 * prepares the window, the filterbank and the DFT plan that both roads share. `compute` frames the
 * raw audio and allocates its work buffers per call. The flat calls pad and pre-emphasise the
 * signal first, then run `computeFrames` over the member scratch buffers, which each frame
 * overwrites.
 */
#include "engine/foundation/AudioMelSpectrogram.hpp"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace velquor {

namespace {

void requireAtLeast(char const* name, int value, int minimum)
{
    if (value < minimum) {
        throw std::invalid_argument("AudioMelSpectrogram: " + std::string(name) + " must be at least "
            + std::to_string(minimum) + ", got " + std::to_string(value));
    }
}

// The scale is linear below 1000 Hz and logarithmic from there on; the two pieces meet at
// 15.000001 mel. For example, 500 Hz gives 7.5 mel and 2000 Hz gives 15 + 0.6931 / 0.06875, about
// 25.08.
float hertzToMel(float hz)
{
    return hz < 1000.0f ? hz / 66.666664f : 15.000001f + std::log(hz / 1000.0f) / 0.068751775f;
}

// Inverse of hertzToMel. It must switch at the same point and use the same constants, or the band
// edges would jump near 1000 Hz.
float melToHertz(float mel)
{
    return mel < 15.000001f ? mel * 66.666664f : 1000.0f * std::exp((mel - 15.000001f) * 0.068751775f);
}

// Runs the forward transform, without scaling, of `in` (interleaved complex) into `out`, and leaves the power
// of the first `bins` values in `power`.
void forwardPower(
    kiss_fft_state* setup, std::vector<float> const& in, std::vector<float>& out, std::vector<float>& power)
{
    kiss_fft(setup, reinterpret_cast<kiss_fft_cpx const*>(in.data()), reinterpret_cast<kiss_fft_cpx*>(out.data()));
    // Real input has a mirrored spectrum, so the first nFFT / 2 + 1 values hold all of its power:
    // 257 of 512. The size of `power` sets how many are read.
    for (std::size_t k = 0; k < power.size(); ++k) {
        float const re = out[2 * k];
        float const im = out[2 * k + 1];
        power[k] = re * re + im * im;
    }
}

// Integer ceiling: 101 frames with a multiple of 8 give 8 * (108 / 8) = 104. The multiple must not
// be 0, which the constructor ensures by raising padTo to at least 1.
int roundUpTo(int frames, int multiple) { return multiple * ((frames + multiple - 1) / multiple); }

// One frame of zeros with melLength 0, so a caller still gets a well-formed block and must look at
// melLength to see that nothing was computed. With a single frame, both flat layouts are the same.
AudioMelSpectrogram::FlatResult emptyResult(int nMels)
{
    return { std::vector<float>(std::size_t(nMels), 0.0f), 0, 1 };
}

} // namespace

AudioMelSpectrogram::AudioMelSpectrogram(int sampleRate, int nMels, int nFFT, int hopLength, int winLength,
    float preemph, int padTo, float logFloor, LogFloorMode logFloorMode, bool windowPeriodic)
    : sampleRate_(sampleRate)
    , nFFT_(nFFT)
    , hopLength_(hopLength)
    , winLength_(winLength)
    , fMax_(float(sampleRate) * 0.5f)
    , preemph_(preemph)
    , logFloor_(logFloor)
    , logFloorMode_(logFloorMode)
    , nMels_(nMels)
    , padTo_(std::max(padTo, 1))
    , windowPeriodic_(windowPeriodic)
{
    // These checks come before any size is cast to std::size_t, where a negative value would turn
    // into a huge allocation. The hop is a divisor in the frame counts, hence its minimum of 1.
    requireAtLeast("sampleRate", sampleRate, 0);
    requireAtLeast("nMels", nMels, 0);
    requireAtLeast("nFFT", nFFT, 0);
    requireAtLeast("winLength", winLength, 0);
    requireAtLeast("hopLength", hopLength, 1);
    if (winLength > nFFT) {
        throw std::invalid_argument("AudioMelSpectrogram: winLength " + std::to_string(winLength)
            + " is longer than nFFT " + std::to_string(nFFT));
    }
    hannWindow_ = makeHannWindow(winLength_, windowPeriodic_);
    melFilterbank_ = makeSlaneyMelFilterbank(nFFT_, nMels_, sampleRate_, fMin_, fMax_);
    // The rows are laid end to end, so the weights of band m start at m * bins(). `computeFrames`
    // relies on this stride.
    melFilterbankFlat_.reserve(std::size_t(nMels_) * std::size_t(bins()));
    for (auto const& row : melFilterbank_) {
        melFilterbankFlat_.insert(melFilterbankFlat_.end(), row.begin(), row.end());
        auto const nonZero = [](float weight) { return weight != 0.0f; };
        auto const first = std::find_if(row.begin(), row.end(), nonZero);
        auto const last = std::find_if(row.rbegin(), row.rend(), nonZero).base();
        // Weights in bins 2 to 4 give the range (2, 5). In a row of zeros `first` is the end and
        // `last` the beginning; taking the larger of the two yields an empty range instead of a
        // reversed one.
        melBandBins_.emplace_back(std::size_t(first - row.begin()), std::size_t(std::max(first, last) - row.begin()));
    }
    // With nFFT 0 there is no plan. The spectrum functions test for that and yield a power of
    // zero.
    if (nFFT_ > 0) {
        fftSetup_ = kiss_fft_alloc(nFFT_, 0, nullptr, nullptr);
    }
    fftIn_.assign(2 * std::size_t(nFFT_), 0.0f);
    fftOut_.assign(2 * std::size_t(nFFT_), 0.0f);
    powerSpec_.assign(std::size_t(bins()), 0.0f);
    frame_.assign(std::size_t(nFFT_), 0.0f);
}

// The plan was allocated by kiss_fft because no memory was passed in. Copying is deleted, so it
// has one owner and is freed once.
AudioMelSpectrogram::~AudioMelSpectrogram() { kiss_fft_free(fftSetup_); }

// The divisor decides the shape. Length 4 gives 0, 0.75, 0.75, 0 when symmetric (divided by 3) and
// 0, 0.5, 1, 0.5 when periodic (divided by 4), where the closing zero would belong to the next
// period.
std::vector<float> AudioMelSpectrogram::makeHannWindow(int length, bool periodic)
{
    if (length <= 0) {
        return {};
    }
    // The symmetric formula divides by length - 1; one coefficient of 1 keeps a single-sample window transparent.
    if (length == 1 && !periodic) {
        return { 1.0f };
    }
    float const d = float(periodic ? length : length - 1);
    std::vector<float> window(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) {
        window[std::size_t(n)] = 0.5f * (1.0f - std::cos(float(n) * 6.283185f / d));
    }
    return window;
}

// Places nMels + 2 edges at equal mel distances and converts them back to hertz. Band m rises from
// edge m to edge m + 1 and falls to edge m + 2, so neighbouring triangles overlap by half.
std::vector<std::vector<float>> AudioMelSpectrogram::makeSlaneyMelFilterbank(
    int nFFT, int nMels, int sampleRate, float fMin, float fMax)
{
    float const melMin = hertzToMel(fMin);
    float const melMax = hertzToMel(fMax);
    std::vector<float> edges(std::size_t(nMels) + 2);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        edges[i] = melToHertz(float(i) * (melMax - melMin) / float(nMels + 1) + melMin);
    }
    std::size_t const bins = std::size_t(nFFT / 2 + 1);
    std::vector<float> binHz(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        // The centre frequency of DFT bin k: at 16000 Hz with nFFT 512 the bins are 31.25 Hz
        // apart.
        binHz[k] = float(k) * float(sampleRate) / float(nFFT);
    }
    std::vector<std::vector<float>> weights(std::size_t(nMels), std::vector<float>(bins, 0.0f));
    for (std::size_t m = 0; m < weights.size(); ++m) {
        float const left = edges[m];
        float const centre = edges[m + 1];
        float const right = edges[m + 2];
        // Gives each triangle unit area, so wide high bands do not outweigh narrow low ones. Edges
        // at 0, 100 and 200 Hz give a peak of 0.01, and a bin at 50 Hz gets 50 * 0.01 / 100 =
        // 0.005.
        float const scale = 2.0f / (right - left);
        for (std::size_t k = 0; k < bins; ++k) {
            float const v = binHz[k];
            // A bin exactly on the centre goes to the falling side, where it gets the full peak.
            // The strict comparison also means this division never runs with left equal to centre.
            // A triangle that falls between two bins leaves its row at zero.
            if (left <= v && v < centre) {
                weights[m][k] = (v - left) * scale / (centre - left);
            } else if (centre <= v && v <= right) {
                weights[m][k] = (right - v) * scale / (right - centre);
            }
        }
    }
    return weights;
}

// Keeps the logarithm finite for silence: with the default floor of 2^-24, a value of 0 gives
// about -16.64 in both modes. They differ above that: a value of 2^-24 gives about -15.94 when
// added and -16.64 when clamped.
float AudioMelSpectrogram::floored(float value) const
{
    return logFloorMode_ == LogFloorMode::additive ? std::log(value + logFloor_) : std::log(std::max(value, logFloor_));
}

// Input shorter than nFFT is extended with zeros and longer input is cut. The buffers are local,
// unlike those of `computePowerSpectrum`, which is what lets `compute` be const and run on several
// threads.
std::vector<float> AudioMelSpectrogram::powerSpectrum(std::span<float const> input) const
{
    std::vector<float> power(std::size_t(bins()), 0.0f);
    if (fftSetup_ == nullptr) {
        return power;
    }
    std::vector<float> in(2 * std::size_t(nFFT_), 0.0f);
    std::vector<float> out(in.size());
    std::size_t const count = std::min(std::size_t(nFFT_), input.size());
    for (std::size_t i = 0; i < count; ++i) {
        in[2 * i] = input[i];
    }
    forwardPower(fftSetup_, in, out, power);
    return power;
}

std::vector<float> AudioMelSpectrogram::applyFilterbank(std::vector<float> const& power) const
{
    std::vector<float> bands(melFilterbank_.size(), 0.0f);
    for (std::size_t m = 0; m < bands.size(); ++m) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < power.size(); ++k) {
            sum += melFilterbank_[m][k] * power[k];
        }
        bands[m] = sum;
    }
    return bands;
}

AudioMelSpectrogram::NestedResult AudioMelSpectrogram::compute(std::span<float const> audio) const
{
    // Division truncates towards zero, so audio less than one hop short of a window still gives a
    // frame. With window 400 and hop 160, 241 samples give one frame and 240 give none.
    long long const frames = (static_cast<long long>(audio.size()) - winLength_) / hopLength_ + 1;
    if (frames <= 0) {
        return {};
    }
    NestedResult result;
    result.melLength = int(frames);
    auto& bands = result.mel.emplace_back(std::size_t(nMels_), std::vector<float>(std::size_t(frames)));
    std::vector<float> buffer(static_cast<std::size_t>(nFFT_));
    for (long long t = 0; t < frames; ++t) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        std::size_t const start = std::size_t(t * hopLength_);
        // The second condition stops at the end of the audio; the rest of a short frame stays
        // zero. The window sits at the start of the DFT buffer here, not in its middle as in
        // `computeFrames`.
        for (std::size_t j = 0; j < std::size_t(winLength_) && start + j < audio.size(); ++j) {
            buffer[j] = audio[start + j] * hannWindow_[j];
        }
        auto const values = applyFilterbank(powerSpectrum(buffer));
        for (std::size_t m = 0; m < values.size(); ++m) {
            bands[m][std::size_t(t)] = floored(values[m]);
        }
    }
    return result;
}

// Pre-emphasis subtracts a share of the previous raw sample. `lastAudioSample` is the one before
// this chunk, so a stream cut into chunks has no step at the joins: with 0.97, a previous sample
// of 0.5 and a first of 1.0 give 0.515. Emphasis needs non-empty audio, which both callers check.
std::vector<float> AudioMelSpectrogram::paddedSignal(
    std::span<float const> audio, float lastAudioSample, int pad, bool emphasise) const
{
    std::vector<float> padded(audio.size() + 2 * std::size_t(pad), padValue);
    float* signal = padded.data() + pad;
    if (!emphasise) {
        std::copy(audio.begin(), audio.end(), signal);
        return padded;
    }
    signal[0] = audio[0] - lastAudioSample * preemph_;
    for (std::size_t k = 0; k + 1 < audio.size(); ++k) {
        signal[k + 1] = audio[k + 1] - preemph_ * audio[k];
    }
    return padded;
}

void AudioMelSpectrogram::computePowerSpectrum()
{
    if (fftSetup_ == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < frame_.size(); ++i) {
        fftIn_[2 * i] = frame_[i];
        fftIn_[2 * i + 1] = 0.0f;
    }
    forwardPower(fftSetup_, fftIn_, fftOut_, powerSpec_);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFrames(
    std::vector<float> const& padded, int frames, bool frameMajor)
{
    // Frames added by the rounding keep the value 0, not the logarithm of the floor; melLength
    // tells where the computed ones end.
    int const paddedFrames = roundUpTo(frames, padTo_);
    FlatResult result { std::vector<float>(std::size_t(nMels_) * std::size_t(paddedFrames), 0.0f), frames,
        paddedFrames };
    long long const length = static_cast<long long>(padded.size());
    // Centres the window in the DFT buffer: (512 - 400) / 2 = 56. The same offset is added to the
    // read position, so frame t is centred on padded sample t * hop + nFFT / 2.
    std::size_t const offset = std::size_t((nFFT_ - winLength_) / 2);
    std::size_t const binCount = powerSpec_.size();
    for (int t = 0; t < frames; ++t) {
        std::fill(frame_.begin(), frame_.end(), 0.0f);
        long long const start = static_cast<long long>(t) * hopLength_ + static_cast<long long>(offset);
        // Falls below winLength near the end of the signal and below zero past it, which an
        // expected frame count can cause. The copy loop then does nothing and the frame is
        // computed as silence.
        long long const count = std::min(length - start, static_cast<long long>(winLength_));
        for (long long j = 0; j < count; ++j) {
            frame_[offset + std::size_t(j)] = padded[std::size_t(start + j)] * hannWindow_[std::size_t(j)];
        }
        computePowerSpectrum();
        for (std::size_t m = 0; m < std::size_t(nMels_); ++m) {
            float const* row = melFilterbankFlat_.data() + m * binCount;
            float sum = 0.0f;
            for (std::size_t k = melBandBins_[m].first; k < melBandBins_[m].second; ++k) {
                sum += row[k] * powerSpec_[k];
            }
            // With 128 bands, frame 2 and band 5 land at 261 in frame-major order. Band-major
            // order steps by paddedFrames, since each band's run includes the padding frames.
            std::size_t const index = frameMajor ? std::size_t(t) * std::size_t(nMels_) + m
                                                 : m * std::size_t(paddedFrames) + std::size_t(t);
            result.mel[index] = floored(sum);
        }
    }
    return result;
}

// Pads nFFT / 2 zeros on both sides, which centres frame 0 on the first sample. With the default
// sizes, 16000 samples become 16512 and give (16512 - 400) / 160 + 1 = 101 frames.
AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlat(std::span<float const> audio, float lastAudioSample)
{
    int const half = nFFT_ / 2;
    long long const length = static_cast<long long>(audio.size()) + 2LL * half;
    long long const frames = (length - winLength_) / hopLength_ + 1;
    if (frames <= 0 || audio.empty()) {
        return emptyResult(nMels_);
    }
    return computeFrames(paddedSignal(audio, lastAudioSample, half, true), int(frames), false);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlatTransposed(
    std::span<float const> audio, float lastAudioSample, PaddingMode paddingMode, std::optional<int> expectedFrameCount)
{
    long long const n = static_cast<long long>(audio.size());
    int const pad = paddingMode == PaddingMode::center ? nFFT_ / 2 : 0;
    // Audio that already carries its padding gets none here, and its frames are counted by nFFT
    // instead of the window: 16000 samples give 97 frames at the default sizes, against 101 when
    // centred.
    long long frames = paddingMode == PaddingMode::prePadded ? std::max((n - nFFT_) / hopLength_ + 1, 0LL)
                                                             : (n + 2LL * pad - winLength_) / hopLength_ + 1;
    // Replaces the computed count outright: a smaller one drops frames at the end, a larger one
    // adds silent ones.
    if (expectedFrameCount) {
        frames = *expectedFrameCount;
    }
    if (frames <= 0 || audio.empty()) {
        return emptyResult(nMels_);
    }
    return computeFrames(paddedSignal(audio, lastAudioSample, pad, preemph_ != 0.0f), int(frames), true);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlatTransposed(
    std::span<float const> audio, float lastAudioSample)
{
    return computeFlatTransposed(audio, lastAudioSample, PaddingMode::center);
}

} // namespace velquor
