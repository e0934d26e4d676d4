#pragma once

#include "engine/foundation/download/DownloadProgress.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <optional>

namespace velquor {

// Fetches what the StyleTTS2 synthesiser reads from disk when it is missing. Presence is the existence of a path
// only. Holds no lock: overlapping calls may fetch the same files.
struct StyleTTS2ResourceDownloader {
    StyleTTS2ResourceDownloader() = delete;

    // The speech-synthesis cache folder's "Models", created when missing.
    static std::filesystem::path defaultModelsRoot();

    // root / "styletts2" with the eight stage models, downloaded when one is missing. Throws
    // StyleTTS2Error::downloadFailed.
    static lumora::Task<std::filesystem::path> ensureDefaultModels(
        std::optional<std::filesystem::path> directory = std::nullopt, DownloadProgressHandler progressHandler = {});

    // Both bundles of the bucket 64, 128 or 256 in `repoFolder`. Throws StyleTTS2Error: noBucketAvailable for another
    // size, downloadFailed naming the bundle.
    static lumora::Task<void> ensureBucket(int t, std::filesystem::path repoFolder);

    // The default root's "kokoro" folder, holding "us_lexicon_cache.json".
    static lumora::Task<std::filesystem::path> ensureLexiconCache();

    // The grapheme-to-phoneme models in root / "kokoro".
    static lumora::Task<void> ensureG2PAssets(
        std::optional<std::filesystem::path> directory = std::nullopt, DownloadProgressHandler progressHandler = {});
};

} // namespace velquor
