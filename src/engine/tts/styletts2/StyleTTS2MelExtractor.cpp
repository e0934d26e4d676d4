/*
 * Turns audio samples into a normalised log-mel spectrogram. The constructor checks the sizes and
 * prepares what does not depend on the audio: the window, the filterbank, the range of bins each
 * band uses and the kiss_fft setup. compute then pads the audio, windows and transforms one frame
 * per hop, sums the power spectrum into bands and takes the scaled logarithm. It only reads the
 * prepared members, so calls on one extractor can overlap.
 */
#include "engine/tts/styletts2/StyleTTS2MelExtractor.hpp"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>

namespace velquor {

namespace {

// Names the field, its value and the broken rule in one message, for example "nMels 0 is below 1"
// after the class name.
void requireMelField(bool valid, char const* field, int value, char const* rule)
{
    if (!valid) {
        throw std::invalid_argument(
            "StyleTTS2MelExtractor: " + std::string(field) + " " + std::to_string(value) + " " + rule);
    }
}

// The HTK mel scale, roughly linear at low frequencies and logarithmic above: 700 Hz gives 2595 *
// log10(2), about 781 mel. htkHertz is its inverse.
float htkMel(float hertz) { return 2595.0F * std::log10(1.0F + hertz / 700.0F); }

float htkHertz(float mel) { return 700.0F * (std::pow(10.0F, mel / 2595.0F) - 1.0F); }

// Puts a Hann window in the middle of an nFFT-long frame of zeros. It divides by winLength and not
// winLength - 1, which makes the window periodic: length 4 gives 0, 0.5, 1, 0.5, and inside nFFT 8
// it starts at index 2. winLength must not exceed nFFT, or the offset would turn negative; the
// constructor checks this first.
std::vector<float> centredHannWindow(int nFFT, int winLength)
{
    std::vector<float> window(static_cast<std::size_t>(nFFT), 0.0F);
    auto const offset = static_cast<std::size_t>((nFFT - winLength) / 2);
    for (int i = 0; i < winLength; ++i) {
        window[offset + static_cast<std::size_t>(i)] = 0.5F
            * (1.0F
                - std::cos(2.0F * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(winLength)));
    }
    return window;
}

std::vector<float> htkFilterbank(int nFFT, int nMels, int filterSampleRate)
{
    auto const bins = static_cast<std::size_t>(nFFT / 2 + 1);
    // Bin spacing follows filterSampleRate, not a rate measured from the audio. At 16000 Hz and
    // nFFT 400 it is 40 Hz, and the last of the 201 bins lands on 8000 Hz, half the rate.
    float const binHertz = static_cast<float>(filterSampleRate) / static_cast<float>(nFFT);
    float const melMin = htkMel(0.0F);
    float const melMax = htkMel(static_cast<float>(filterSampleRate) * 0.5F);
    // Neighbouring bands share edges, so nMels triangles need nMels + 2 points, evenly spaced in
    // mel and converted back to hertz.
    std::vector<float> edges(static_cast<std::size_t>(nMels) + 2);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        edges[k] = htkHertz(melMin + static_cast<float>(k) / static_cast<float>(nMels + 1) * (melMax - melMin));
    }
    std::vector<float> weights(static_cast<std::size_t>(nMels) * bins, 0.0F);
    for (std::size_t band = 0; band < static_cast<std::size_t>(nMels); ++band) {
        float const lower = edges[band];
        float const centre = edges[band + 1];
        float const upper = edges[band + 2];
        for (std::size_t j = 0; j < bins; ++j) {
            float const f = static_cast<float>(j) * binHertz;
            float weight = 0.0F;
            // A triangle that peaks at 1 on its centre, with no scaling by width. For edges 100,
            // 200 and 400 Hz, a bin at 150 Hz weighs 0.5 on the rising side and one at 300 Hz 0.5
            // on the falling side. The width tests keep coinciding edges from dividing by zero.
            if (f < lower || f > upper) {
                weight = 0.0F;
            } else if (f <= centre) {
                weight = centre - lower > 0.0F ? (f - lower) / (centre - lower) : 0.0F;
            } else {
                weight = upper - centre > 0.0F ? (upper - f) / (upper - centre) : 0.0F;
            }
            weights[band * bins + j] = std::max(weight, 0.0F);
        }
    }
    return weights;
}

} // namespace

StyleTTS2MelExtractor::StyleTTS2MelExtractor(
    int nFFT, int winLength, int hopLength, int nMels, int filterSampleRate, float mean, float std, float logEpsilon)
    : nFFT_(nFFT)
    , winLength_(winLength)
    , hopLength_(hopLength)
    , nMels_(nMels)
    , mean_(mean)
    , std_(std)
    , logEps_(logEpsilon)
    , nFreqBins_(nFFT / 2 + 1)
    , log2N_(0)
{
    // The checks come before the window and filterbank are built, since those size their buffers
    // and divide by these values.
    requireMelField(nFFT >= 1, "nFFT", nFFT, "is below 1");
    requireMelField(winLength >= 0, "winLength", winLength, "is below 0");
    requireMelField(winLength <= nFFT, "winLength", winLength, ("is above nFFT " + std::to_string(nFFT)).c_str());
    requireMelField(hopLength >= 1, "hopLength", hopLength, "is below 1");
    requireMelField(nMels >= 1, "nMels", nMels, "is below 1");
    log2N_ = static_cast<std::uint32_t>(std::lround(std::log2(static_cast<double>(nFFT))));
    window_ = centredHannWindow(nFFT, winLength);
    melFilterbankFlat_ = htkFilterbank(nFFT, nMels, filterSampleRate);
    auto const bins = static_cast<std::size_t>(nFreqBins_);
    for (std::size_t band = 0; band < static_cast<std::size_t>(nMels); ++band) {
        auto const row = melFilterbankFlat_.begin() + static_cast<std::ptrdiff_t>(band * bins);
        auto const nonZero = [](float weight) { return weight != 0.0F; };
        // Stores the half-open range from a band's first non-zero weight to one past its last, so
        // compute can skip the zeros around it. Weights 0, 0, 0.5, 1, 0.5, 0 give 2 and 5. A band
        // too narrow to catch a bin gives bins and bins, an empty range.
        auto const first = std::find_if(row, row + static_cast<std::ptrdiff_t>(bins), nonZero);
        auto const last = std::find_if(std::make_reverse_iterator(row + static_cast<std::ptrdiff_t>(bins)),
            std::make_reverse_iterator(first), nonZero)
                              .base();
        bandBins_.emplace_back(static_cast<std::size_t>(first - row), static_cast<std::size_t>(last - row));
    }
    // The real-input transform of kiss_fft needs an even length, so an odd nFFT uses the complex
    // one. One of the two setups stays null.
    if (nFFT % 2 == 0) {
        realFftSetup_ = kiss_fftr_alloc(nFFT, 0, nullptr, nullptr);
    } else {
        fftSetup_ = kiss_fft_alloc(nFFT, 0, nullptr, nullptr);
    }
    if (realFftSetup_ == nullptr && fftSetup_ == nullptr) {
        // The destructor does not run for a constructor that throws, but with both setups null
        // there is nothing to free.
        throw std::bad_alloc();
    }
}

StyleTTS2MelExtractor::~StyleTTS2MelExtractor()
{
    kiss_fftr_free(realFftSetup_);
    kiss_fft_free(fftSetup_);
}

// Mirrors the audio around its end samples without repeating them: 1, 2, 3, 4 with a pad of 2
// becomes 3, 2, 1, 2, 3, 4, 3, 2. Audio shorter than the pad runs out of samples to mirror; the
// left side then repeats the last sample and the right side the first. Empty audio becomes zeros.
std::vector<float> StyleTTS2MelExtractor::reflectPadded(std::span<float const> audio) const
{
    auto const pad = static_cast<std::size_t>(nFFT_ / 2);
    auto const n = audio.size();
    if (pad == 0) {
        return { audio.begin(), audio.end() };
    }
    if (n == 0) {
        return std::vector<float>(2 * pad, 0.0F);
    }
    std::vector<float> padded;
    padded.reserve(n + 2 * pad);
    for (std::size_t j = 0; j < pad; ++j) {
        padded.push_back(audio[std::min(n - 1, pad - j)]);
    }
    padded.insert(padded.end(), audio.begin(), audio.end());
    for (std::size_t t = 0; t < pad; ++t) {
        padded.push_back(audio[n >= 2 + t ? n - 2 - t : 0]);
    }
    return padded;
}

StyleTTS2MelExtractor::Result StyleTTS2MelExtractor::compute(std::span<float const> audio) const
{
    auto const padded = reflectPadded(audio);
    auto const length = static_cast<std::size_t>(nFFT_);
    // Reached by empty audio with an odd nFFT, whose padding adds up to nFFT - 1 samples. It also
    // keeps the unsigned subtraction below from wrapping around.
    if (padded.size() < length) {
        return {};
    }
    auto const hop = static_cast<std::size_t>(hopLength_);
    // For 1000 samples, nFFT 400 and hop 100, the padded length is 1400 and (1400 - 400) / 100 + 1
    // gives 11 frames. A remainder shorter than a hop is dropped.
    auto const frames = (padded.size() - length) / hop + 1;
    auto const bins = static_cast<std::size_t>(nFreqBins_);
    Result result;
    result.frames = static_cast<int>(frames);
    result.mel.assign(static_cast<std::size_t>(nMels_) * frames, 0.0F);
    // kiss_fftr transforms through a scratch buffer inside its setup: each analysis plans its own, so that threads
    // sharing the extractor never write into one another's frames.
    struct RealSetup {
        kiss_fftr_state* setup;
        ~RealSetup() { kiss_fftr_free(setup); }
    } const real { realFftSetup_ ? kiss_fftr_alloc(nFFT_, 0, nullptr, nullptr) : nullptr };
    if (realFftSetup_ && real.setup == nullptr) {
        throw std::bad_alloc();
    }
    std::vector<float> windowed(length);
    std::vector<kiss_fft_cpx> in(realFftSetup_ ? 0 : length);
    // The real transform writes just nFFT / 2 + 1 bins, the complex one the full nFFT.
    std::vector<kiss_fft_cpx> out(realFftSetup_ ? bins : length);
    std::vector<float> power(bins);
    for (std::size_t t = 0; t < frames; ++t) {
        auto const* frame = padded.data() + t * hop;
        for (std::size_t i = 0; i < length; ++i) {
            windowed[i] = frame[i] * window_[i];
        }
        if (realFftSetup_) {
            kiss_fftr(real.setup, windowed.data(), out.data());
        } else {
            for (std::size_t i = 0; i < length; ++i) {
                in[i] = { windowed[i], 0.0F };
            }
            // The complex transform keeps its working data outside the setup, so the member can be
            // shared between threads here.
            kiss_fft(fftSetup_, in.data(), out.data());
        }
        // The spectrum of real input is mirrored in its upper half, so the first nFFT / 2 + 1 bins
        // are enough for the complex path too.
        for (std::size_t k = 0; k < bins; ++k) {
            power[k] = out[k].r * out[k].r + out[k].i * out[k].i;
        }
        for (std::size_t band = 0; band < static_cast<std::size_t>(nMels_); ++band) {
            auto const* row = melFilterbankFlat_.data() + band * bins;
            float energy = 0.0F;
            for (auto k = bandBins_[band].first; k < bandBins_[band].second; ++k) {
                energy += row[k] * power[k];
            }
            // Rows are bands and columns are frames, so the values of one band lie side by side.
            // With a positive logEps_, silence or an empty band gives the logarithm of logEps_
            // instead of minus infinity.
            result.mel[band * frames + t] = (std::log(energy + logEps_) - mean_) / std_;
        }
    }
    return result;
}

} // namespace velquor
