/*
 * Holds the data that speech synthesis code passes around: fixed sizes and languages, a
 * configuration that starts from those sizes, the choice of model and voice, the voice-style
 * values and the error type. A voice maps through its raw value to a relative file name, and a
 * loaded style keeps its numbers beside the dims that give their shape. Failures while loading a
 * style arrive as Supertonic3Error, while the two JSON readers throw a plain std::runtime_error.
 */
#pragma once

#include "runtime/ComponentError.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

namespace Supertonic3Constants {
// This value and the next three are also the member defaults of Supertonic3Config, so a change
// here changes what defaults() returns.
inline constexpr std::int64_t sampleRate = 44100;
inline constexpr std::int64_t baseChunkSize = 512;
inline constexpr std::int64_t chunkCompressFactor = 6;
inline constexpr std::int64_t latentDim = 24;
inline constexpr std::int64_t ttlStyleTokens = 50;
inline constexpr std::int64_t ttlStyleDim = 256;
inline constexpr std::int64_t dpStyleTokens = 8;
inline constexpr std::int64_t dpStyleDim = 16;
inline constexpr std::int64_t textEmbDim = 256;
inline constexpr std::int64_t textTFixed = 128;
inline constexpr std::int64_t defaultTotalSteps = 8;
inline constexpr float defaultSpeed = 1.05F;
inline constexpr float defaultSilenceDuration = 0.05F;
inline constexpr std::int64_t maxChunkLengthLatin = 70;
inline constexpr std::int64_t maxChunkLengthCJK = 57;
// The count is written out. Adding a code without raising 32 fails to compile, but removing one
// without lowering it compiles and leaves an empty string at the end of the list.
inline constexpr std::array<std::string_view, 32> availableLanguages { "en", "ko", "ja", "ar", "bg", "cs", "da", "de",
    "el", "es", "et", "fi", "fr", "hi", "hr", "hu", "id", "it", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl",
    "sv", "tr", "uk", "vi", "na" };
// Both codes also stand in availableLanguages; a code added here should be added there as well,
// with both counts raised.
inline constexpr std::array<std::string_view, 2> cjkLanguages { "ko", "ja" };

bool isAvailable(std::string_view language);
bool isCJK(std::string_view language);
} // namespace Supertonic3Constants

struct Supertonic3Config {
    struct AEConfig {
        std::int64_t sampleRate = Supertonic3Constants::sampleRate;
        std::int64_t baseChunkSize = Supertonic3Constants::baseChunkSize;
        bool operator==(AEConfig const&) const = default;
    };
    struct TTLConfig {
        std::int64_t chunkCompressFactor = Supertonic3Constants::chunkCompressFactor;
        std::int64_t latentDim = Supertonic3Constants::latentDim;
        bool operator==(TTLConfig const&) const = default;
    };

    AEConfig ae;
    TTLConfig ttl;

    // The empty braces take the member initialisers, which gives 44100, 512, 6 and 24.
    static Supertonic3Config defaults() { return {}; }

    // Reads the four required keys; other keys are ignored. A missing key, a value of another type, a value of 0 or
    // below, or sizes whose products pass 32 bits (they divide and size every tensor) throw std::runtime_error.
    static Supertonic3Config fromJSON(std::string_view json);
    std::string toJSON() const;

    // Compares ae and ttl member by member. It relies on the operators of the two nested structs:
    // if one of them lost its own, this one would be deleted.
    bool operator==(Supertonic3Config const&) const = default;
};

enum class Supertonic3Quantization { int8, int6, int4 };
// Kept by hand in the order of the enum. A new precision must be added here too, or a loop over
// this array passes it by.
inline constexpr std::array<Supertonic3Quantization, 3> allSupertonic3Quantizations { Supertonic3Quantization::int8,
    Supertonic3Quantization::int6, Supertonic3Quantization::int4 };
std::string_view rawValue(Supertonic3Quantization quantization);
// The result is optional, so a caller must test it before using the value.
std::optional<Supertonic3Quantization> supertonic3Quantization(std::string_view rawValue);

// Which vector-estimator model the store loads.
struct Supertonic3VectorEstimator {
    enum class Kind { dynamic, aneBucketed, fp16Dynamic };

    // These two initialisers agree with defaults(), so a default-constructed value equals
    // defaults(); change both places together.
    Kind kind = Kind::aneBucketed;
    Supertonic3Quantization quantization = Supertonic3Quantization::int4;

    static Supertonic3VectorEstimator dynamic(Supertonic3Quantization q) { return { Kind::dynamic, q }; }
    static Supertonic3VectorEstimator aneBucketed(Supertonic3Quantization q) { return { Kind::aneBucketed, q }; }
    // The int4 is a filler: equality ignores the precision for this kind, and variantName() gives
    // none.
    static Supertonic3VectorEstimator fp16Dynamic() { return { Kind::fp16Dynamic, Supertonic3Quantization::int4 }; }
    static Supertonic3VectorEstimator defaults() { return aneBucketed(Supertonic3Quantization::int4); }

    // "dyn-" or "ane-" and the precision; none for the 16-bit model.
    std::optional<std::string> variantName() const;

    // The precision counts unless both sides are fp16Dynamic. So dynamic with int8 differs from
    // dynamic with int4, but two fp16Dynamic values are equal whatever precision they hold. A hash
    // added for this type must leave out the precision in the same case.
    bool operator==(Supertonic3VectorEstimator const& other) const
    {
        return kind == other.kind && (kind == Kind::fp16Dynamic || quantization == other.quantization);
    }
};

enum class Supertonic3Voice { f1, f2, f3, f4, f5, m1, m2, m3, m4, m5 };
// Lists the voices in enum order, f1 to f5 and then m1 to m5. It has to be extended by hand when
// the enum grows.
inline constexpr std::array<Supertonic3Voice, 10> allSupertonic3Voices { Supertonic3Voice::f1, Supertonic3Voice::f2,
    Supertonic3Voice::f3, Supertonic3Voice::f4, Supertonic3Voice::f5, Supertonic3Voice::m1, Supertonic3Voice::m2,
    Supertonic3Voice::m3, Supertonic3Voice::m4, Supertonic3Voice::m5 };
inline constexpr Supertonic3Voice defaultSupertonic3Voice = Supertonic3Voice::m1;
std::string_view rawValue(Supertonic3Voice voice);
// Exact match of "F1" to "M5".
std::optional<Supertonic3Voice> supertonic3Voice(std::string_view rawValue);
// Upper-cased first, so "m1" gives m1.
std::optional<Supertonic3Voice> supertonic3VoiceNamed(std::string_view name);
// "voice_styles/<raw value>.json".
std::string fileName(Supertonic3Voice voice);

// The voice-style file.
struct Supertonic3VoiceStyleData {
    struct Component {
        // Three nested levels, as for a shape such as [1, 50, 256]. The type itself does not tie
        // the lengths of the inner vectors to dims or to one another.
        std::vector<std::vector<std::vector<float>>> data;
        std::vector<std::int64_t> dims;
        std::string type;
        // The floats are compared exactly, so a NaN in data makes a component unequal even to its
        // own copy.
        bool operator==(Component const&) const = default;
    };
    Component styleTtl;
    Component styleDp;

    // Throws std::runtime_error with the decoder's description.
    static Supertonic3VoiceStyleData fromJSON(std::string_view json);
    std::string toJSON() const;
    bool operator==(Supertonic3VoiceStyleData const&) const = default;
};

struct Supertonic3VoiceStyle {
    std::string name;
    // A flat run of values whose shape stands in ttlDims: [1, 50, 256] describes 1 * 50 * 256 =
    // 12800 floats.
    std::vector<float> ttlValues;
    std::vector<std::int64_t> ttlDims;
    // Flat like ttlValues, with its shape in dpDims; [1, 8, 16] would describe 128 floats.
    std::vector<float> dpValues;
    std::vector<std::int64_t> dpDims;

    // Throws Supertonic3Error (voiceStyleLoadFailed, voiceStyleShapeMismatch). Only the declared dims are checked.
    static Supertonic3VoiceStyle load(std::filesystem::path const& file);
};

// Can be caught as std::runtime_error for the description alone, or as this type to branch on
// kind(). The constructor is private, so outside code makes an error through the factories, which
// pair a kind with the texts it carries.
class Supertonic3Error : public std::runtime_error, public lumora::ComponentError {
public:
    // Each enumerator has a factory of the same name below; a new case needs both.
    enum class Kind {
        modelFileNotFound,
        corruptedModel,
        downloadFailed,
        unsupportedLanguage,
        voiceStyleLoadFailed,
        voiceStyleShapeMismatch,
        unicodeIndexerLoadFailed,
        configLoadFailed,
        textTooLong,
        inferenceFailed,
        invalidTensorShape,
        notInitialized,
        emptyText,
    };

    static Supertonic3Error modelFileNotFound(std::string name);
    static Supertonic3Error corruptedModel(std::string name, std::string underlying);
    static Supertonic3Error downloadFailed(std::string message);
    static Supertonic3Error unsupportedLanguage(std::string language);
    static Supertonic3Error voiceStyleLoadFailed(std::string path, std::string underlying);
    // The component becomes subject() and the list in `got`, as text, becomes detail().
    static Supertonic3Error voiceStyleShapeMismatch(
        std::string component, std::vector<std::int64_t> expected, std::vector<std::int64_t> got);
    static Supertonic3Error unicodeIndexerLoadFailed(std::string message);
    static Supertonic3Error configLoadFailed(std::string message);
    // Carries two numbers and no text, so subject() is empty for this case.
    static Supertonic3Error textTooLong(std::int64_t charCount, std::int64_t maxLength);
    static Supertonic3Error inferenceFailed(std::string stage, std::string underlying);
    static Supertonic3Error invalidTensorShape(std::string stage, std::string expected, std::string got);
    static Supertonic3Error notInitialized();
    static Supertonic3Error emptyText();

    Kind kind() const noexcept { return kind_; }
    // The first text the case carries (name, message, language, path, component or stage); empty for none.
    std::string const& subject() const noexcept { return subject_; }
    // The underlying text, or the found text of a shape mismatch.
    std::string const& detail() const noexcept { return detail_; }

private:
    // The defaults leave subject and detail empty for the cases that carry no text, such as
    // emptyText.
    Supertonic3Error(Kind kind, std::string description, std::string subject = {}, std::string detail = {});

    Kind kind_;
    std::string subject_;
    std::string detail_;
};

// "[1, 50, 256]".
std::string bracketedList(std::vector<std::int64_t> const& values);

} // namespace velquor
