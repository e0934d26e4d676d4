#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velquor {

// The catalogue of model sets published on the model hub. Several cases may share one hub repository and differ in
// the folder inside it (`subPath`) and in their local folder (`folderName`). Every member is pure.
enum class Repo {
    vad,
    parakeetV3,
    parakeetV2,
    parakeetCtc110m,
    parakeetCtc06b,
    senseVoiceSmall,
    paraformerLargeZh,
    parakeetJa,
    parakeetEou160,
    parakeetEou320,
    parakeetEou1280,
    nemotronStreaming2240,
    nemotronStreaming1120,
    nemotronStreaming560,
    parakeetUnified,
    nemotronMultilingual,
    diarizer,
    kokoro,
    vovoziVer,
    vovoziVerZh,
    vovoziVerJa,
    sortformer,
    lseendAmi,
    lseendCallHome,
    lseendDihard2,
    lseendDihard3,
    pocketTts,
    multilingualG2p,
    parakeetTdtCtc110m,
    cohereTranscribeCoreml,
    styletts2,
    supertonic3,
};

// The 32 cases in declaration order.
std::span<Repo const> allRepos();
// The hub identifier, variant tag included.
std::string_view rawValue(Repo repo);
// Exact, case-sensitive match of a raw value.
std::optional<Repo> repoFromRaw(std::string_view raw);
// The raw value without the publisher's namespace.
std::string_view name(Repo repo);
// The hub repository that is listed and fetched, never with a variant tag.
std::string remotePath(Repo repo);
// The folder inside the repository holding this case's files; none for the repository root.
std::optional<std::string_view> subPath(Repo repo);
// The folder under the models directory; may hold "/" for nested folders.
std::string folderName(Repo repo);

// Picks the encoder file of the Parakeet version 3 set.
enum class ParakeetEncoderPrecision { int8, int4 };

std::span<ParakeetEncoderPrecision const> allParakeetEncoderPrecisions();
std::string_view rawValue(ParakeetEncoderPrecision precision);
std::optional<ParakeetEncoderPrecision> parakeetEncoderPrecisionFromRaw(std::string_view raw);
// "Encoder.mlmodelc" or "EncoderInt4.mlmodelc".
std::string_view encoderFileName(ParakeetEncoderPrecision precision);

} // namespace velquor

template <>
struct std::hash<velquor::Repo> {
    std::size_t operator()(velquor::Repo repo) const noexcept
    {
        return std::hash<std::string_view> {}(velquor::rawValue(repo));
    }
};
