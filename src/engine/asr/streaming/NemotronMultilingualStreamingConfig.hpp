#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// The model description of the multilingual Nemotron streaming models, with defaults for every key, and the decoder
// prompt of a language. A plain value.
struct NemotronMultilingualStreamingConfig {
    std::int64_t sampleRate = 16000;
    std::int64_t melFeatures = 128;
    std::int64_t chunkMelFrames = 112;
    std::int64_t chunkMs = 1120; // chunkMelFrames x 10 unless the file says
    std::int64_t preEncodeCache = 9;
    std::int64_t totalMelFrames = 121; // chunkMelFrames + 9 unless the file says
    std::int64_t vocabSize = 13087;
    std::int64_t blankIdx = 13087; // vocabSize unless the file says
    std::int64_t encoderDim = 1024;
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape { 1, 24, 56, 1024 };
    std::vector<std::int64_t> cacheTimeShape { 1, 24, 1024, 8 };
    std::int64_t numPrompts = 128;
    std::int64_t defaultPromptId = 101;
    std::map<std::string, std::int64_t> promptDictionary { { "auto", 101 } };
    std::set<std::int64_t> langTagTokenIds; // ids whose pieces are language tags

    // The models' "metadata.json". A missing key, or a value of another type (a number that is not whole, an array
    // or dictionary with one such value), takes its default. Throws the file's and the JSON reader's errors, and
    // ASRError::processingFailed "Invalid multilingual metadata.json format" when the top level is no object.
    static NemotronMultilingualStreamingConfig from(std::filesystem::path const& metadataFile);

    std::int64_t chunkSamples() const { return chunkMelFrames * 160; }

    // The prompt of a language code: the code as given, with "_" as "-", as "ll-RR", as its language alone in lower
    // case; defaultPromptId when none of these is known (or no code is given). Never fails.
    std::int64_t promptId(std::optional<std::string_view> forLanguage) const;

    friend bool operator==(NemotronMultilingualStreamingConfig const&, NemotronMultilingualStreamingConfig const&)
        = default;
};

} // namespace velquor
