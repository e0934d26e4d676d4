#pragma once

#include "engine/tts/pocket/SentencePieceTokenizer.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// The plain data of one language pack's "constants_bin" folder.
struct PocketTtsConstantsBundle {
    std::vector<float> bosEmbedding; // 32 values
    std::vector<float> textEmbedTable; // rows of 1024 values, at least one
    SentencePieceTokenizer tokenizer;
    std::optional<std::vector<float>> bosBeforeVoice; // 1024 values, absent in older packs
};

// A voice given as a ready key/value cache of the flow model.
struct PocketTtsVoiceCacheSnapshot {
    struct LayerCache {
        std::vector<float> cache; // [2, 1, S, 16, 64]: all keys, then all values
        std::int64_t offset = 0; // where generation continues, within the cache's capacity
    };
    std::vector<LayerCache> layers;
    std::int64_t cacheSeqLen = 0;
};

struct PocketTtsVoiceData {
    std::vector<float> audioPrompt; // 1024 values per frame of a cloned voice
    std::int64_t promptLength = 0;
    std::optional<PocketTtsVoiceCacheSnapshot> cacheSnapshot;
};

namespace PocketTtsConstantsLoader {

// `what()` is the payload's message; callers pass the error on unchanged.
class LoadError : public std::runtime_error {
public:
    enum class Kind { fileNotFound, invalidSize, malformed, tokenizerLoadFailed };

    static LoadError fileNotFound(std::string name) { return { Kind::fileNotFound, std::move(name), 0, 0 }; }
    static LoadError invalidSize(std::string name, std::int64_t expected, std::int64_t actual)
    {
        return { Kind::invalidSize, std::move(name), expected, actual };
    }
    static LoadError malformed(std::string message) { return { Kind::malformed, std::move(message), 0, 0 }; }
    static LoadError tokenizerLoadFailed(std::string description)
    {
        return { Kind::tokenizerLoadFailed, std::move(description), 0, 0 };
    }

    Kind kind() const noexcept { return kind_; }
    std::int64_t expected() const noexcept { return expected_; }
    std::int64_t actual() const noexcept { return actual_; }

private:
    LoadError(Kind kind, std::string text, std::int64_t expected, std::int64_t actual)
        : std::runtime_error(std::move(text))
        , kind_(kind)
        , expected_(expected)
        , actual_(actual)
    {
    }

    Kind kind_;
    std::int64_t expected_;
    std::int64_t actual_;
};

// The constants of the language root `root` (its "constants_bin" folder). Throws LoadError, or the file error of a
// read.
PocketTtsConstantsBundle load(std::filesystem::path const& root);

// The voice `name` (kept to its letters, numbers and "_") from "constants_bin"/name + ".safetensors". Throws
// LoadError, or the file error of a read.
PocketTtsVoiceData loadVoice(std::string_view name, std::filesystem::path const& root);

// The voice of safetensors bytes already in memory; `name` starts every message.
PocketTtsVoiceCacheSnapshot parseCacheSnapshot(std::span<std::uint8_t const> bytes, std::string const& name);

// The voice name's letters, numbers and "_", in order.
std::string sanitizedVoiceName(std::string_view name);

} // namespace PocketTtsConstantsLoader

} // namespace velquor
