#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace lumora::test {

// The text the fake Whisper runtime answers for the samples of a WAV file it received: their count and a digest of
// their bytes, so that a request whose framing shifted, cut or padded the audio gets another answer.
inline std::string fakeWhisperReply(std::span<std::uint8_t const> samples)
{
    std::uint64_t digest = 14695981039346656037ULL; // FNV-1a
    for (auto const byte : samples) {
        digest = (digest ^ byte) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return "heard " + std::to_string(samples.size() / 2) + " samples, digest " + hex + ".";
}

} // namespace lumora::test
