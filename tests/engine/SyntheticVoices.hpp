#pragma once

#include "engine/DiarizerTestModels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace velquor::test {

// One stretch of one synthetic voice, in seconds.
struct VoiceTurn {
    int voice; // index into the pitches
    double start;
    double end;
};

// Harmonic tones at the test voices' pitches, shaped by a syllable envelope (four a second, never below 40 % so that
// a turn stays one stretch of speech) with 20 ms ramps at each end. Rendered on demand, any range at a time.
class SyntheticVoices {
public:
    static constexpr double rate = 16000;

    explicit SyntheticVoices(
        std::vector<VoiceTurn> turns, DiarizerTestModels const& models = DiarizerTestModels::shared())
        : SyntheticVoices(std::move(turns), models.pitches, models.harmonics, models.amplitude)
    {
    }

    SyntheticVoices(
        std::vector<VoiceTurn> turns, std::vector<double> pitches, std::vector<double> harmonics, double amplitude)
        : turns_(std::move(turns))
        , pitches_(std::move(pitches))
        , harmonics_(std::move(harmonics))
        , amplitude_(amplitude)
    {
        std::sort(turns_.begin(), turns_.end(), [](auto const& a, auto const& b) { return a.start < b.start; });
        for (auto const& turn : turns_) {
            longest_ = std::max(longest_, turn.end - turn.start);
            end_ = std::max(end_, turn.end);
        }
    }

    std::vector<VoiceTurn> const& turns() const { return turns_; }
    std::int64_t sampleCount(double trailingSilence = 0.5) const
    {
        return static_cast<std::int64_t>(std::ceil((end_ + trailingSilence) * rate));
    }

    // Writes samples [offset, offset + count) of the recording.
    void render(float* destination, std::int64_t offset, std::int64_t count) const
    {
        std::fill_n(destination, count, 0.0F);
        double const from = static_cast<double>(offset) / rate;
        double const to = static_cast<double>(offset + count) / rate;
        auto turn = std::lower_bound(turns_.begin(), turns_.end(), from - longest_,
            [](VoiceTurn const& t, double time) { return t.start < time; });
        for (; turn != turns_.end() && turn->start < to; ++turn) {
            if (turn->end <= from) {
                continue;
            }
            auto const first = std::max(offset, static_cast<std::int64_t>(std::ceil(turn->start * rate)));
            auto const last = std::min(offset + count, static_cast<std::int64_t>(std::floor(turn->end * rate)));
            for (auto i = first; i < last; ++i) {
                destination[i - offset] += static_cast<float>(sample(*turn, static_cast<double>(i) / rate));
            }
        }
    }

    std::vector<float> samples() const
    {
        std::vector<float> all(static_cast<std::size_t>(sampleCount()));
        render(all.data(), 0, static_cast<std::int64_t>(all.size()));
        return all;
    }

    // The voices, in this order over and over, taking turns of 1.8 to 4 s with pauses of 0.5 to 1.2 s for `seconds`,
    // each turn placed so that the part on either side of a ten-second chunk boundary lasts at least 1.2 s.
    static std::vector<VoiceTurn> conversation(double seconds, std::vector<int> const& voices, std::uint32_t seed)
    {
        std::vector<VoiceTurn> turns;
        auto next = [&seed] {
            seed = seed * 1664525U + 1013904223U;
            return static_cast<double>(seed >> 8) / static_cast<double>(1U << 24);
        };
        double time = 0.5;
        std::size_t turn = 0;
        while (true) {
            double start = time;
            double end = start + 1.8 + 2.2 * next();
            double const boundary = std::floor(start / 10) * 10 + 10;
            if (boundary < end && boundary - start < 1.3) {
                end += boundary + 0.1 - start;
                start = boundary + 0.1;
            } else if (boundary < end && end - boundary < 1.2) {
                end = boundary + 1.3;
            }
            if (end > seconds) {
                break;
            }
            turns.push_back({ voices[turn++ % voices.size()], start, end });
            time = end + 0.5 + 0.7 * next();
        }
        return turns;
    }

private:
    double sample(VoiceTurn const& turn, double t) const
    {
        constexpr double ramp = 0.02;
        double const edge = std::clamp(std::min(t - turn.start, turn.end - t) / ramp, 0.0, 1.0);
        double const syllables = 0.7 + 0.3 * std::cos(2 * std::numbers::pi * 4 * (t - turn.start));
        double const pitch = pitches_[static_cast<std::size_t>(turn.voice)];
        double tone = 0;
        for (std::size_t h = 0; h < harmonics_.size(); ++h) {
            tone += harmonics_[h] * std::sin(2 * std::numbers::pi * pitch * static_cast<double>(h + 1) * t + h);
        }
        return amplitude_ * edge * syllables * tone;
    }

    std::vector<VoiceTurn> turns_;
    std::vector<double> pitches_;
    std::vector<double> harmonics_;
    double amplitude_;
    double longest_ = 0;
    double end_ = 0;
};

} // namespace velquor::test
