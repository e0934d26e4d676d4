/*
 * Reads and checks the configuration and voice styles, maps voices and quantizations to and from
 * their names, and builds the error values. JSON passes through small helpers that check types by
 * key, and parse failures leave the fromJSON functions as std::runtime_error. Loading a voice
 * style adds the file path by turning such failures into Supertonic3Error, then checks the shapes
 * before it flattens the nested numbers. The error factories at the end fix the wording of each
 * message and keep its variable parts apart for callers.
 */
#include "engine/tts/supertonic3/Supertonic3Types.hpp"

#include "platform/files/Files.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

namespace velquor {

namespace Supertonic3Constants {

// An exact, case-sensitive match, because preprocess copies the code unchanged into the language
// tags.
bool isAvailable(std::string_view language)
{
    return std::find(availableLanguages.begin(), availableLanguages.end(), language) != availableLanguages.end();
}

bool isCJK(std::string_view language)
{
    return std::find(cjkLanguages.begin(), cjkLanguages.end(), language) != cjkLanguages.end();
}

} // namespace Supertonic3Constants

namespace {

using nlohmann::json;

// A missing key throws the library's own exception, which fromJSON converts; a wrong type throws
// here and names the key. A number written as 44100.0 is refused, as the library reads it as
// floating point.
std::int64_t configInteger(json const& object, char const* key)
{
    auto const& value = object.at(key);
    if (!value.is_number_integer()) {
        throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
    }
    return value.get<std::int64_t>();
}

// Returns a reference into the parsed document, which must stay alive while it is used.
json const& configObject(json const& object, char const* key)
{
    auto const& value = object.at(key);
    if (!value.is_object()) {
        throw std::runtime_error(std::string("\"") + key + "\" is not an object");
    }
    return value;
}

// With each size held to this limit, the product of two still fits in 64 bits, so fromJSON can
// multiply first and compare after.
constexpr std::int64_t configSizeLimit = std::numeric_limits<std::int32_t>::max();

// Zero is refused along with negatives because the synthesizer divides by the product of two of
// these sizes.
void requireConfigSize(std::int64_t value, char const* key)
{
    if (value <= 0 || value > configSizeLimit) {
        throw std::runtime_error(std::string("\"") + key + "\" is out of range: " + std::to_string(value));
    }
}

// All three members are required; a missing one, or one of the wrong type, throws the library's
// exception for the caller to convert.
Supertonic3VoiceStyleData::Component styleComponent(json const& object, char const* key)
{
    auto const& value = configObject(object, key);
    Supertonic3VoiceStyleData::Component result;
    value.at("data").get_to(result.data);
    value.at("dims").get_to(result.dims);
    value.at("type").get_to(result.type);
    return result;
}

json styleComponentJSON(Supertonic3VoiceStyleData::Component const& styleComponent)
{
    return { { "data", styleComponent.data }, { "dims", styleComponent.dims }, { "type", styleComponent.type } };
}

// Lays the planes and rows end to end, the order a tensor of the same dimensions is filled in.
// `capacity` is a hint for reserving memory, held between 0 and 2^24, and the result has as many
// values as the data, whatever the hint says.
std::vector<float> flattenedStyle(std::vector<std::vector<std::vector<float>>> const& data, std::int64_t capacity)
{
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(capacity, 0, 1 << 24)));
    for (auto const& plane : data) {
        for (auto const& row : plane) {
            values.insert(values.end(), row.begin(), row.end());
        }
    }
    return values;
}

// An empty list gives 1. There is no overflow check; `load` calls this after the dimensions have
// matched the expected ones.
std::int64_t dimsProduct(std::vector<std::int64_t> const& dims)
{
    std::int64_t result = 1;
    for (auto const dim : dims) {
        result *= dim;
    }
    return result;
}

} // namespace

// Callers see one exception type: library exceptions are rethrown as std::runtime_error, while
// those thrown by the checks already are and pass through.
Supertonic3Config Supertonic3Config::fromJSON(std::string_view text)
{
    try {
        auto const root = json::parse(text);
        if (!root.is_object()) {
            throw std::runtime_error("the configuration is not an object");
        }
        auto const& ae = configObject(root, "ae");
        auto const& ttl = configObject(root, "ttl");
        Supertonic3Config config { { configInteger(ae, "sample_rate"), configInteger(ae, "base_chunk_size") },
            { configInteger(ttl, "chunk_compress_factor"), configInteger(ttl, "latent_dim") } };
        // Single values are checked before their products: 65536 and 65536 each pass, but together
        // they make 2^32 and are refused below.
        requireConfigSize(config.ae.sampleRate, "sample_rate");
        requireConfigSize(config.ae.baseChunkSize, "base_chunk_size");
        requireConfigSize(config.ttl.chunkCompressFactor, "chunk_compress_factor");
        requireConfigSize(config.ttl.latentDim, "latent_dim");
        // Samples per latent frame and latent channels size the tensors.
        if (config.ae.baseChunkSize * config.ttl.chunkCompressFactor > configSizeLimit
            || config.ttl.chunkCompressFactor * config.ttl.latentDim > configSizeLimit) {
            throw std::runtime_error("the latent sizes pass 32 bits");
        }
        return config;
    } catch (json::exception const& error) {
        throw std::runtime_error(error.what());
    }
}

// Writes the same four keys that fromJSON reads, so the result parses back to equal values; other
// keys of a source document aren't carried over.
std::string Supertonic3Config::toJSON() const
{
    return json {
        { "ae", { { "sample_rate", ae.sampleRate }, { "base_chunk_size", ae.baseChunkSize } } },
        { "ttl", { { "chunk_compress_factor", ttl.chunkCompressFactor }, { "latent_dim", ttl.latentDim } } }
    }.dump();
}

// These names also serve the lookup below and the variant names, so changing one changes what is
// accepted and which variant is named.
std::string_view rawValue(Supertonic3Quantization quantization)
{
    switch (quantization) {
    case Supertonic3Quantization::int8:
        return "int8";
    case Supertonic3Quantization::int6:
        return "int6";
    case Supertonic3Quantization::int4:
        return "int4";
    }
    // Reached just by a value outside the enumerators. The switch has no default label, so
    // compilers can warn when a new enumerator isn't handled.
    return "int4";
}

// Searches by way of rawValue, so both directions share one set of names. The match is exact:
// "INT8" gives nothing.
std::optional<Supertonic3Quantization> supertonic3Quantization(std::string_view raw)
{
    for (auto const quantization : allSupertonic3Quantizations) {
        if (rawValue(quantization) == raw) {
            return quantization;
        }
    }
    return std::nullopt;
}

// Joins the kind's prefix and the quantization's name, such as "dyn-int8" or "ane-int4". The fp16
// kind has no variant name and ignores the quantization, so callers must handle an empty result.
std::optional<std::string> Supertonic3VectorEstimator::variantName() const
{
    switch (kind) {
    case Kind::dynamic:
        return "dyn-" + std::string(rawValue(quantization));
    case Kind::aneBucketed:
        return "ane-" + std::string(rawValue(quantization));
    case Kind::fp16Dynamic:
        return std::nullopt;
    }
    return std::nullopt;
}

// The enumerator's number is the index, so the enum must run from 0 in this very order, F1 to F5
// and then M1 to M5. A value past the table isn't caught.
std::string_view rawValue(Supertonic3Voice voice)
{
    static constexpr std::array<std::string_view, 10> names { "F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4",
        "M5" };
    return names[static_cast<std::size_t>(voice)];
}

// Exact spelling only; supertonic3VoiceNamed is the lenient form.
std::optional<Supertonic3Voice> supertonic3Voice(std::string_view raw)
{
    for (auto const voice : allSupertonic3Voices) {
        if (rawValue(voice) == raw) {
            return voice;
        }
    }
    return std::nullopt;
}

// Accepts either case by raising the name first, so "f3" finds F3. The lambda takes an unsigned
// char because std::toupper is undefined for negative values, which bytes outside ASCII can be.
std::optional<Supertonic3Voice> supertonic3VoiceNamed(std::string_view name)
{
    std::string upper(name);
    std::transform(
        upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return supertonic3Voice(upper);
}

// A relative path, such as "voice_styles/M2.json", for the caller to join to a folder.
std::string fileName(Supertonic3Voice voice) { return "voice_styles/" + std::string(rawValue(voice)) + ".json"; }

// Both components must be present; there are no defaults. Shapes aren't checked here but in
// Supertonic3VoiceStyle::load.
Supertonic3VoiceStyleData Supertonic3VoiceStyleData::fromJSON(std::string_view text)
{
    try {
        auto const root = json::parse(text);
        if (!root.is_object()) {
            throw std::runtime_error("the voice style is not an object");
        }
        return { styleComponent(root, "style_ttl"), styleComponent(root, "style_dp") };
    } catch (json::exception const& error) {
        throw std::runtime_error(error.what());
    }
}

std::string Supertonic3VoiceStyleData::toJSON() const
{
    return json { { "style_ttl", styleComponentJSON(styleTtl) }, { "style_dp", styleComponentJSON(styleDp) } }.dump();
}

// Reads, decodes, checks both shapes and only then flattens, so a returned style has the expected
// dimensions.
Supertonic3VoiceStyle Supertonic3VoiceStyle::load(std::filesystem::path const& file)
{
    std::string text;
    try {
        auto const bytes = lumora::files::readFile(file);
        text.assign(bytes.begin(), bytes.end());
    } catch (std::exception const& error) {
        throw Supertonic3Error::voiceStyleLoadFailed(file.string(), error.what());
    }
    Supertonic3VoiceStyleData data;
    // Caught apart from the read so that the "decode: " prefix tells bad content from an
    // unreadable file; both errors carry the path.
    try {
        data = Supertonic3VoiceStyleData::fromJSON(text);
    } catch (std::exception const& error) {
        throw Supertonic3Error::voiceStyleLoadFailed(file.string(), std::string("decode: ") + error.what());
    }
    // The whole list must match, the leading 1 included, so the same numbers without that first
    // dimension are refused.
    std::vector<std::int64_t> const ttlExpected { 1, Supertonic3Constants::ttlStyleTokens,
        Supertonic3Constants::ttlStyleDim };
    if (data.styleTtl.dims != ttlExpected) {
        throw Supertonic3Error::voiceStyleShapeMismatch("style_ttl", ttlExpected, data.styleTtl.dims);
    }
    std::vector<std::int64_t> const dpExpected { 1, Supertonic3Constants::dpStyleTokens,
        Supertonic3Constants::dpStyleDim };
    if (data.styleDp.dims != dpExpected) {
        throw Supertonic3Error::voiceStyleShapeMismatch("style_dp", dpExpected, data.styleDp.dims);
    }
    // The name is the file name without folder or extension: "voice_styles/M2.json" gives "M2".
    return { file.stem().string(), flattenedStyle(data.styleTtl.data, dimsProduct(data.styleTtl.dims)),
        data.styleTtl.dims, flattenedStyle(data.styleDp.data, dimsProduct(data.styleDp.dims)), data.styleDp.dims };
}

// Formats shapes for messages: 1 and 50 give "[1, 50]", an empty list gives "[]".
std::string bracketedList(std::vector<std::int64_t> const& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    }
    return text + "]";
}

// The description becomes the what() text, while subject and detail hold the parts a caller may
// want without parsing it. The constructor must stay non-explicit, as the factories below return
// braced lists.
Supertonic3Error::Supertonic3Error(Kind kind, std::string description, std::string subject, std::string detail)
    : std::runtime_error(std::move(description))
    , kind_(kind)
    , subject_(std::move(subject))
    , detail_(std::move(detail))
{
}

// The name goes into the sentence and is also kept bare as the subject, a pattern the other
// factories with a subject follow.
Supertonic3Error Supertonic3Error::modelFileNotFound(std::string name)
{
    return { Kind::modelFileNotFound, "Supertonic3 model file not found: " + name, name };
}

Supertonic3Error Supertonic3Error::corruptedModel(std::string name, std::string underlying)
{
    return { Kind::corruptedModel, "Supertonic3 model appears corrupted: " + name + " (" + underlying + ")", name,
        underlying };
}

Supertonic3Error Supertonic3Error::downloadFailed(std::string message)
{
    return { Kind::downloadFailed, "Supertonic3 download failed: " + message, message };
}

// Lists every accepted code in the message, so the text follows the table when a language is
// added.
Supertonic3Error Supertonic3Error::unsupportedLanguage(std::string language)
{
    std::string available;
    for (auto const code : Supertonic3Constants::availableLanguages) {
        available += (available.empty() ? "" : ", ") + std::string(code);
    }
    return { Kind::unsupportedLanguage, "Supertonic3 unsupported language '" + language + "'. Available: " + available,
        language };
}

Supertonic3Error Supertonic3Error::voiceStyleLoadFailed(std::string path, std::string underlying)
{
    return { Kind::voiceStyleLoadFailed, "Supertonic3 voice style load failed at " + path + ": " + underlying, path,
        underlying };
}

// The expected shape appears in the message alone; the detail keeps the shape that was found.
Supertonic3Error Supertonic3Error::voiceStyleShapeMismatch(
    std::string styleComponent, std::vector<std::int64_t> expected, std::vector<std::int64_t> got)
{
    return { Kind::voiceStyleShapeMismatch,
        "Supertonic3 voice style " + styleComponent + " shape mismatch: expected " + bracketedList(expected) + ", got "
            + bracketedList(got),
        styleComponent, bracketedList(got) };
}

Supertonic3Error Supertonic3Error::unicodeIndexerLoadFailed(std::string message)
{
    return { Kind::unicodeIndexerLoadFailed, "Supertonic3 unicode_indexer.json load failed: " + message, message };
}

Supertonic3Error Supertonic3Error::configLoadFailed(std::string message)
{
    return { Kind::configLoadFailed, "Supertonic3 tts.json load failed: " + message, message };
}

// Both numbers exist just in the message here, as no subject or detail is passed.
Supertonic3Error Supertonic3Error::textTooLong(std::int64_t charCount, std::int64_t maxLength)
{
    return { Kind::textTooLong,
        "Supertonic3 input chunk has " + std::to_string(charCount) + " chars; max chunk length is "
            + std::to_string(maxLength) + "." };
}

// The subject is the stage name, such as "vocoder", so a caller can tell which model failed; the
// detail is the underlying message.
Supertonic3Error Supertonic3Error::inferenceFailed(std::string stage, std::string underlying)
{
    return { Kind::inferenceFailed, "Supertonic3 " + stage + " inference failed: " + underlying, stage, underlying };
}

// As with the style mismatch, the detail holds what was found and the expected shape stays in the
// text.
Supertonic3Error Supertonic3Error::invalidTensorShape(std::string stage, std::string expected, std::string got)
{
    return { Kind::invalidTensorShape,
        "Supertonic3 " + stage + " tensor shape mismatch: expected " + expected + ", got " + got, stage, got };
}

Supertonic3Error Supertonic3Error::notInitialized()
{
    return { Kind::notInitialized, "Supertonic3 manager has not been initialized. Call initialize() first." };
}

Supertonic3Error Supertonic3Error::emptyText()
{
    return { Kind::emptyText, "Supertonic3 received empty text after normalization." };
}

} // namespace velquor
