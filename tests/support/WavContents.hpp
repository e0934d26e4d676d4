#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumora::test {

// What a 16-bit PCM WAV file with a 44-byte header holds, read back byte by byte: the header's fields and the
// samples stored after it (all of them, whatever the header says).
struct WavContents {
    std::uint64_t fileSize = 0;
    std::string riff, wave, fmt, data; // the four tags
    std::uint32_t riffSize = 0;
    std::uint32_t formatSize = 0;
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t dataSize = 0;
    std::vector<std::int16_t> samples; // interleaved

    static WavContents read(std::filesystem::path const& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::vector<std::uint8_t> const bytes { std::istreambuf_iterator<char>(file), {} };
        WavContents wav;
        wav.fileSize = bytes.size();
        if (bytes.size() < 44) {
            return wav;
        }
        auto const u32 = [&](std::size_t at) {
            return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
                | std::uint32_t(bytes[at + 3]) << 24;
        };
        auto const u16 = [&](std::size_t at) { return std::uint16_t(bytes[at] | bytes[at + 1] << 8); };
        auto const tag
            = [&](std::size_t at) { return std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4); };
        wav.riff = tag(0);
        wav.riffSize = u32(4);
        wav.wave = tag(8);
        wav.fmt = tag(12);
        wav.formatSize = u32(16);
        wav.formatTag = u16(20);
        wav.channels = u16(22);
        wav.sampleRate = u32(24);
        wav.byteRate = u32(28);
        wav.blockAlign = u16(32);
        wav.bitsPerSample = u16(34);
        wav.data = tag(36);
        wav.dataSize = u32(40);
        for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
            wav.samples.push_back(static_cast<std::int16_t>(u16(at)));
        }
        return wav;
    }

    // A well-formed header whose sizes say exactly `dataBytes` of 16 kHz audio in `channelCount` channels.
    bool describes(std::uint32_t dataBytes, std::uint16_t channelCount) const
    {
        return riff == "RIFF" && wave == "WAVE" && fmt == "fmt " && data == "data" && formatSize == 16 && formatTag == 1
            && channels == channelCount && sampleRate == 16000 && byteRate == 16000u * channelCount * 2
            && blockAlign == channelCount * 2 && bitsPerSample == 16 && dataSize == dataBytes
            && riffSize == dataBytes + 36;
    }

    // The samples of one channel, in order.
    std::vector<std::int16_t> channel(std::size_t index) const
    {
        std::vector<std::int16_t> out;
        auto const count = channels == 0 ? 1u : channels;
        for (std::size_t at = index; at < samples.size(); at += count) {
            out.push_back(samples[at]);
        }
        return out;
    }
};

// Little-endian bytes of 16-bit samples.
inline std::vector<std::uint8_t> int16Bytes(std::vector<std::int16_t> const& samples)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (auto sample : samples) {
        auto const value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return bytes;
}

} // namespace lumora::test
