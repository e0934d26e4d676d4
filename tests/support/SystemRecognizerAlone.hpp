#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

namespace lumora::test {

// The system recogniser alone: PocketSphinx with its default configuration and the US English model the application
// uses, decoding a whole recording of 16 kHz samples at once. What the application makes of the same audio is held
// against it.
class SystemRecognizerAlone {
public:
    SystemRecognizerAlone();
    ~SystemRecognizerAlone();
    SystemRecognizerAlone(SystemRecognizerAlone const&) = delete;
    SystemRecognizerAlone& operator=(SystemRecognizerAlone const&) = delete;

    std::string decode(std::vector<std::int16_t> const& samples);
    // A raw file of 16-bit little-endian mono samples (pocketsphinx-testdata's .raw recordings).
    std::string decodeRawFile(std::filesystem::path const& path);

private:
    cmd_ln_s* config_ = nullptr;
    ps_decoder_s* decoder_ = nullptr;
};

} // namespace lumora::test
