/*
 * Reads the model's sizes from JSON, derives further sizes from them and checks that they are
 * usable. decode only parses, so validate must run before the numbers size a tensor or a buffer.
 * The derived sizes are computed on each call and follow any change to the fields.
 */
#include "engine/diarization/lseend/LSEENDMetadata.hpp"

#include "engine/diarization/lseend/LSEENDError.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velquor {

namespace {

// chunk_size -> chunkSize; a key without underscores stays as it is.
std::string lseendFromSnakeCase(std::string const& key)
{
    if (key.find('_') == std::string::npos)
        return key;
    std::string result;
    bool upper = false;
    for (char c : key) {
        if (c == '_') {
            // A leading underscore is dropped without raising the next letter, and repeated ones
            // count as one: "_chunk__size" becomes "chunkSize".
            upper = !result.empty();
            continue;
        }
        result.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return result;
}

// A missing key or a value of the wrong type throws the JSON library's own exception, so no field
// silently keeps its default.
template <typename Member>
void readLSEENDMember(nlohmann::json const& object, char const* name, Member& member)
{
    member = object.at(name).get<Member>();
}

} // namespace

// Output frames lie subsampling mel frames apart, and the outer ones need contextSize more on each
// side: chunkSize 10, subsampling 10 and contextSize 7 give 90 + 14 + 1 = 105.
std::int64_t LSEENDMetadata::melFrames() const { return (chunkSize - 1) * subsampling + 2 * contextSize + 1; }

// The smallest power of two not below winLength: 400 gives 512, and 512 stays 512.
std::int64_t LSEENDMetadata::nFFT() const
{
    std::int64_t n = 1;
    while (n < winLength)
        n *= 2;
    return n;
}

// The division drops any remainder, and zero heads give 0 instead of dividing by zero.
std::int64_t LSEENDMetadata::headDim() const { return nHeads > 0 ? nUnits / nHeads : 0; }

LSEENDMetadata LSEENDMetadata::decode(std::string_view json)
{
    auto const raw = nlohmann::json::parse(json);
    // Without this check an array would go through items() with its indexes as keys and fail later
    // as a missing field.
    if (!raw.is_object())
        throw nlohmann::json::type_error::create(
            302, "type must be object, but is " + std::string(raw.type_name()), &raw);
    nlohmann::json object = nlohmann::json::object();
    // Both spellings end up under one key. Keys come in sorted order and '_' sorts after the
    // capitals, so when chunkSize and chunk_size are both present the latter wins.
    for (auto const& [key, value] : raw.items())
        object[lseendFromSnakeCase(key)] = value;
    LSEENDMetadata m;
    readLSEENDMember(object, "chunkSize", m.chunkSize);
    readLSEENDMember(object, "frameDurationSeconds", m.frameDurationSeconds);
    readLSEENDMember(object, "maxSpeakers", m.maxSpeakers);
    readLSEENDMember(object, "sampleRate", m.sampleRate);
    readLSEENDMember(object, "maxNspks", m.maxNspks);
    readLSEENDMember(object, "hopLength", m.hopLength);
    readLSEENDMember(object, "winLength", m.winLength);
    readLSEENDMember(object, "nMels", m.nMels);
    readLSEENDMember(object, "contextSize", m.contextSize);
    readLSEENDMember(object, "subsampling", m.subsampling);
    readLSEENDMember(object, "convDelay", m.convDelay);
    readLSEENDMember(object, "nUnits", m.nUnits);
    readLSEENDMember(object, "nHeads", m.nHeads);
    readLSEENDMember(object, "encNLayers", m.encNLayers);
    readLSEENDMember(object, "decNLayers", m.decNLayers);
    readLSEENDMember(object, "convKernelSize", m.convKernelSize);
    return m;
}

// Writes the camelCase names, which decode takes unchanged, so the result can be read back.
nlohmann::json LSEENDMetadata::encode() const
{
    return nlohmann::json { { "chunkSize", chunkSize }, { "frameDurationSeconds", frameDurationSeconds },
        { "maxSpeakers", maxSpeakers }, { "sampleRate", sampleRate }, { "maxNspks", maxNspks },
        { "hopLength", hopLength }, { "winLength", winLength }, { "nMels", nMels }, { "contextSize", contextSize },
        { "subsampling", subsampling }, { "convDelay", convDelay }, { "nUnits", nUnits }, { "nHeads", nHeads },
        { "encNLayers", encNLayers }, { "decNLayers", decNLayers }, { "convKernelSize", convKernelSize } };
}

// Throws at the first field that fails, named in snake_case. The minimums come first because the
// later size checks build on them.
void LSEENDMetadata::validate() const
{
    auto fail = [](char const* field, auto value) {
        throw LSEENDError::initializationFailed(fmt::format("Invalid LS-EEND config: {} = {}", field, value));
    };
    struct Count {
        char const* name;
        std::int64_t value;
        std::int64_t minimum;
    };
    for (auto const& [name, value, minimum] : std::vector<Count> { { "chunk_size", chunkSize, 1 },
             { "max_speakers", maxSpeakers, 1 }, { "sample_rate", sampleRate, 1 }, { "max_nspks", maxNspks, 1 },
             { "hop_length", hopLength, 1 }, { "win_length", winLength, 1 }, { "n_mels", nMels, 1 },
             { "context_size", contextSize, 0 }, { "subsampling", subsampling, 1 }, { "conv_delay", convDelay, 0 },
             { "n_units", nUnits, 1 }, { "n_heads", nHeads, 1 }, { "enc_n_layers", encNLayers, 1 },
             { "dec_n_layers", decNLayers, 1 }, { "conv_kernel_size", convKernelSize, 1 } })
        if (value < minimum)
            fail(name, value);
    // The negated comparison also catches NaN, and isfinite catches infinity.
    if (!(frameDurationSeconds > 0) || !std::isfinite(frameDurationSeconds))
        fail("frame_duration_seconds", frameDurationSeconds);
    // More heads than units gives 0 here: 4 units over 8 heads.
    if (headDim() < 1)
        fail("head_dim", headDim());
    // Keeps nFFT() at 2^30 or less, which still fits the int it is cast to for the spectrogram.
    if (winLength > (std::int64_t { 1 } << 30))
        fail("win_length", winLength);
    // Every tensor stays below 2^31 elements, and so does each product on the way there.
    constexpr double limit = static_cast<double>(std::int64_t { 1 } << 31);
    // Rounds up to a multiple of 16: 80 stays 80, 81 becomes 96 and 0 stays 0.
    auto const padded = [](std::int64_t n) { return static_cast<double>((n + 15) / 16 * 16); };
    // The products are taken in double because a 64-bit integer product could wrap around and fall
    // below the limit.
    auto const d = [](std::int64_t n) { return static_cast<double>(n); };
    auto const h = d(headDim());
    struct Extent {
        char const* name;
        double elements;
        std::int64_t value;
    };
    // Each entry pairs an element count with the one field to blame, though other fields
    // contribute to it. For conv_delay, 256 units and a delay of 9 give 256 * 32 = 8192 elements,
    // as 18 rounds up to 32.
    for (auto const& [name, elements, value] :
        std::vector<Extent> { { "enc_n_layers", d(encNLayers) * d(nHeads) * h * padded(headDim()), encNLayers },
            { "conv_kernel_size", d(encNLayers) * d(convKernelSize) * padded(nUnits), convKernelSize },
            { "conv_delay", d(nUnits) * padded(2 * convDelay), convDelay },
            { "max_nspks", d(decNLayers) * d(maxNspks) * d(nHeads) * h * padded(headDim()), maxNspks },
            { "chunk_size", d(chunkSize) * padded(maxSpeakers), chunkSize },
            { "subsampling", (d(chunkSize) * d(subsampling) + 2 * d(contextSize)) * d(nMels), subsampling },
            { "context_size", (d(chunkSize) * d(subsampling) + 2 * d(contextSize)) * d(nMels), contextSize },
            { "hop_length", d(hopLength) * d(chunkSize) * d(subsampling) + d(winLength), hopLength } })
        if (elements >= limit)
            fail(name, value);
}

} // namespace velquor
