/*
 * Wraps one PocketSphinx decoder, loaded once and reused for successive recordings, each decoded
 * as a single utterance.
 */
#include "support/SystemRecognizerAlone.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <pocketsphinx.h>

#include "platform/speech/PocketSphinxSpeechFramework.hpp"

namespace lumora::test {

SystemRecognizerAlone::SystemRecognizerAlone()
{
    auto const paths = speech::PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish();
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", paths.acousticModel.c_str(), "-lm",
        paths.languageModel.c_str(), "-dict", paths.dictionary.c_str(), "-logfn", "/dev/null", nullptr);
    decoder_ = config_ ? ps_init(config_) : nullptr;
    if (!decoder_) {
        // The destructor does not run when a constructor throws, so the configuration is released
        // here.
        if (config_) {
            cmd_ln_free_r(config_);
        }
        throw std::runtime_error("PocketSphinx did not load its US English model (pocketsphinx-en-us)");
    }
}

SystemRecognizerAlone::~SystemRecognizerAlone()
{
    ps_free(decoder_);
    cmd_ln_free_r(config_);
}

std::string SystemRecognizerAlone::decode(std::vector<std::int16_t> const& samples)
{
    ps_start_utt(decoder_);
    // FALSE keeps the search on; TRUE says the buffer is the entire utterance, not one chunk of a
    // stream.
    ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(decoder_);
    int32 best = 0;
    char const* text = ps_get_hyp(decoder_, &best);
    // No hypothesis comes back as null and becomes an empty string.
    return text == nullptr ? std::string() : std::string(text);
}

std::string SystemRecognizerAlone::decodeRawFile(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string const bytes { std::istreambuf_iterator<char>(file), {} };
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The unsigned casts prevent sign extension, which would let a low byte of 0x80 overwrite
        // the high one. Bytes 34 12 give 0x1234; an odd last byte is left out.
        samples[i] = std::int16_t(std::uint8_t(bytes[2 * i]) | (std::uint8_t(bytes[2 * i + 1]) << 8));
    }
    return decode(samples);
}

} // namespace lumora::test
