/*
 * Cuts a stream of PCM bytes into whole frames, puts each to the detector in order and turns runs
 * of rejected frames into sample ranges. Bytes short of a frame wait in a buffer for the next
 * block. Ending the signal closes the last run but resets neither the sample count nor the
 * detector, so one finder serves one signal.
 */
#include "audio/SilenceFinder.hpp"

#include <algorithm>

namespace lumora {

// A frame size of 0 marks unusable settings, which append() and finish() both check. At 16000 Hz
// the minimum is 4800 samples.
SilenceFinder::SilenceFinder(int sampleRate, int frameLength)
    : frameBytes_(sampleRate < 1 || frameLength < 1 ? 0 : static_cast<std::int64_t>(frameLength) * 2)
    , minimumSamples_(static_cast<std::int64_t>(0.3 * sampleRate))
{
}

void SilenceFinder::append(std::span<std::uint8_t const> pcm16)
{
    if (frameBytes_ == 0) {
        return;
    }
    auto const whole = static_cast<std::size_t>(frameBytes_);
    // The held frame is completed first, so frame borders do not depend on the block sizes. With
    // 320-byte frames and 100 bytes held, 220 are taken from the new block.
    if (!pending_.empty()) {
        auto const taken = std::min(whole - pending_.size(), pcm16.size());
        pending_.insert(pending_.end(), pcm16.begin(), pcm16.begin() + static_cast<std::ptrdiff_t>(taken));
        pcm16 = pcm16.subspan(taken);
        if (pending_.size() < whole) {
            return;
        }
        frame(pending_);
        pending_.clear();
    }
    while (pcm16.size() >= whole) {
        frame(pcm16.first(whole));
        pcm16 = pcm16.subspan(whole);
    }
    pending_.assign(pcm16.begin(), pcm16.end());
}

void SilenceFinder::frame(std::span<std::uint8_t const> bytes)
{
    // This frame's first sample is the exclusive end of a silence it closes. With 160-sample
    // frames at 16 kHz, a silence open since 1600 is kept if closed at 6400 (4800 samples) but
    // dropped at 6240.
    auto const first = judged_;
    judged_ += static_cast<std::int64_t>(bytes.size() / 2);
    if (detector_.process(bytes)) {
        if (openSince_ >= 0 && first - openSince_ >= minimumSamples_) {
            ranges_.push_back({ openSince_, first });
        }
        openSince_ = -1;
    } else if (openSince_ < 0) {
        openSince_ = first;
    }
}

std::vector<SampleRange> SilenceFinder::finish()
{
    if (frameBytes_ == 0) {
        return {};
    }
    // A lone last byte is no sample and is dropped: 7 held bytes are judged as 3 samples.
    if (pending_.size() >= 2) {
        pending_.resize(pending_.size() / 2 * 2);
        frame(pending_);
    }
    pending_.clear();
    if (openSince_ >= 0 && judged_ - openSince_ >= minimumSamples_) {
        ranges_.push_back({ openSince_, judged_ });
    }
    openSince_ = -1;
    return std::move(ranges_);
}

} // namespace lumora
