#pragma once

#include "platform/audio/AudioPCMBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumora::audio {

// Audio as a capture device hands it over: a format description (absent when the device gave none), a count of
// frames and the raw bytes, laid out as the format says (non-interleaved channels follow one another, each
// `sampleCount` frames long). Copying the frames out can fail, with a status in place of an exception, as capture
// frameworks do. An immutable value: any thread may read it.
class CaptureSampleBuffer {
public:
    // Results of copyPCMData().
    static constexpr std::int32_t copySucceeded = 0;
    // The range asked for lies outside the frames, or the bytes hold fewer frames than the count says.
    static constexpr std::int32_t copyOutOfRange = -12731;
    // The destination is not in the buffer's format or is too short for the range.
    static constexpr std::int32_t copyDestinationMismatch = -12732;

    CaptureSampleBuffer(
        std::optional<AudioFormat> formatDescription, std::int64_t sampleCount, std::vector<std::byte> bytes);

    std::optional<AudioFormat> const& formatDescription() const { return formatDescription_; }
    std::int64_t sampleCount() const { return sampleCount_; }
    std::span<std::byte const> bytes() const { return bytes_; }

    // Copies `frameCount` frames from `frameOffset` into `destination`, starting at its first frame; its frame length
    // is left as it is. Nothing is written when the status is not copySucceeded.
    std::int32_t copyPCMData(std::int64_t frameOffset, std::int64_t frameCount, AudioPCMBuffer& destination) const;

private:
    std::optional<AudioFormat> formatDescription_;
    std::int64_t sampleCount_;
    std::vector<std::byte> bytes_;
};

} // namespace lumora::audio
