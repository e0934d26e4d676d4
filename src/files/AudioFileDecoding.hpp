#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "audio/DictationAudioFrame.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "platform/audio/MediaFileReader.hpp"

namespace lumora {

// The first audio track of a file as 16 kHz signed 16-bit little-endian PCM with `channelCount` channels (1: the
// channels' mean; 2 or more: interleaved stereo), whole. Throws AudioFileDecodingError: `unreadableFile` when the file
// cannot be opened, `noAudioTrack`, `decodingFailed` with the reader's message when reading stops early or the stream
// ends short of its container's declared length, `emptyAudio` when no byte came. Blocking.
PCMBytes decodeAudioFile(audio::MediaFileReader& reader, std::filesystem::path const& file, int channelCount);
// The same, handing each decoded block in order to `onSamples` instead of keeping it; an exception of the handler
// stops the decoding and is rethrown unchanged.
void decodeAudioFile(audio::MediaFileReader& reader, std::filesystem::path const& file, int channelCount,
    std::function<void(std::span<std::uint8_t const>)> const& onSamples);

// The kinds the file picker offers: the audio and video kinds whose extensions the reader knows, wave first.
std::vector<appkit::ContentType> importableAudiovisualTypes(audio::MediaFileReader const& reader);

} // namespace lumora
