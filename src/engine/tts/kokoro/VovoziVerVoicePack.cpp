/*
 * Reads a voice file into one flat float array and cuts the two style vectors for an input length
 * out of it. Loading turns bytes into floats, and the constructor then checks their number. The
 * slicing arithmetic has no bounds check of its own and relies on that count.
 */
#include "engine/tts/kokoro/VovoziVerVoicePack.hpp"

#include "engine/tts/kokoro/VovoziVerConstants.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "platform/files/Files.hpp"

#include <algorithm>
#include <cstring>

namespace velquor {

namespace {

constexpr std::size_t voicePackValues
    = static_cast<std::size_t>(VovoziVerConstants::voicePackRows) * VovoziVerConstants::voicePackCols;

} // namespace

VovoziVerVoicePack VovoziVerVoicePack::load(std::filesystem::path const& url)
{
    if (!lumora::files::fileExists(url))
        throw VovoziVerError::voicePackMissing(url);
    auto const bytes = lumora::files::readFile(url);
    // The division below would drop a remainder: 522,241 bytes would size the array for 130,560
    // floats, and the copy would run one byte past it.
    if (bytes.size() % sizeof(float) != 0) {
        throw VovoziVerError::invalidVoicePack("file size " + std::to_string(bytes.size())
            + " is not a multiple of sizeof(Float)=" + std::to_string(sizeof(float)));
    }
    std::vector<float> storage(bytes.size() / sizeof(float));
    // An empty vector may hand out a null pointer, which memcpy does not accept even for zero
    // bytes. The empty array is then rejected by the constructor.
    if (!bytes.empty())
        std::memcpy(storage.data(), bytes.data(), bytes.size());
    return VovoziVerVoicePack(std::move(storage));
}

VovoziVerVoicePack::VovoziVerVoicePack(std::vector<float> storage)
    : storage_(std::move(storage))
{
    if (storage_.size() != voicePackValues) {
        throw VovoziVerError::invalidVoicePack(
            "expected " + std::to_string(voicePackValues) + " fp32 elements, got " + std::to_string(storage_.size()));
    }
}

VovoziVerVoicePack::Slice VovoziVerVoicePack::slice(long long length) const
{
    // Length 0 and length 1 both give row 0, and 600 gives row 509.
    auto const row = std::clamp(length - 1, 0LL, static_cast<long long>(VovoziVerConstants::voicePackRows - 1));
    auto const base = storage_.begin() + static_cast<std::ptrdiff_t>(row * VovoziVerConstants::voicePackCols);
    auto const half = VovoziVerConstants::voicePackCols / 2;
    // The prosody half goes first to match the order of the Slice members. Length 3 picks row 2,
    // which starts at 512: styleS takes values 640 to 767, styleTimbre 512 to 639.
    return { std::vector<float>(base + half, base + 2 * half), std::vector<float>(base, base + half) };
}

} // namespace velquor
