#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::test {

// The spoken recording of the recognition test data: 16 kHz mono 16-bit PCM without a header.
inline std::filesystem::path const goForwardRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

// Runs Debian's `ffmpeg` quietly with these arguments (each single-quoted: paths of test folders only), overwriting
// its output; throws when it fails.
inline void runFFmpeg(std::initializer_list<std::string> arguments)
{
    std::string command = "ffmpeg -nostdin -loglevel error -y";
    for (auto const& argument : arguments) {
        command += " '" + argument + "'";
    }
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg failed: " + command);
    }
}

// The first `bytes` bytes of `from` (all of it when shorter), written to `to`.
inline void copyPrefix(std::filesystem::path const& from, std::filesystem::path const& to, std::uintmax_t bytes)
{
    std::ifstream in(from, std::ios::binary);
    std::vector<char> data(static_cast<std::size_t>(bytes));
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    std::ofstream(to, std::ios::binary).write(data.data(), in.gcount());
}

// A WAV file of 16 kHz 16-bit PCM frames (interleaved when `channels` is 2).
inline void writeWav(std::filesystem::path const& path, std::vector<std::int16_t> const& samples, int channels = 1)
{
    auto const dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    auto put16 = [&out](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    out.write("RIFF", 4);
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(static_cast<std::uint16_t>(channels));
    put32(16000);
    put32(16000U * 2U * static_cast<std::uint32_t>(channels));
    put16(static_cast<std::uint16_t>(2 * channels));
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (auto const sample : samples) {
        put16(static_cast<std::uint16_t>(sample));
    }
}

} // namespace lumora::test
