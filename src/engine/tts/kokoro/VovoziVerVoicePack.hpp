#pragma once

#include <filesystem>
#include <vector>

namespace velquor {

// One Kokoro voice: 510 rows of 256 floats, one row per input length; each row is the timbre style (values 0 to 127)
// then the prosody style (128 to 255). Immutable; may be read from any thread.
class VovoziVerVoicePack {
public:
    struct Slice {
        std::vector<float> styleS;
        std::vector<float> styleTimbre;
    };

    // The file is the rows as little-endian floats, nothing else: 522,240 bytes. Throws VovoziVerError
    // (voicePackMissing, invalidVoicePack) or the file system's error.
    static VovoziVerVoicePack load(std::filesystem::path const& url);

    // Throws VovoziVerError (invalidVoicePack) unless `storage` holds 130,560 values; any values are accepted.
    explicit VovoziVerVoicePack(std::vector<float> storage);

    std::vector<float> const& storage() const { return storage_; }

    // The row for an input of `length` characters: length − 1, kept within 0 to 509.
    Slice slice(long long length) const;

private:
    std::vector<float> storage_;
};

} // namespace velquor
