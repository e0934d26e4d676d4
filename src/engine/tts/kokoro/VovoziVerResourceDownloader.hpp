#pragma once

#include "engine/foundation/download/DownloadProgress.hpp"
#include "engine/tts/kokoro/VovoziVerVariant.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Puts the files the Kokoro synthesiser needs on disk, fetching from the model hub only what is missing. Stateless;
// any number of calls may run at once. A missing `directory` means "Models" in the speech-synthesis cache folder.
namespace velquor::VovoziVerResourceDownloader {

inline constexpr std::string_view modelsSubdirectory = "Models";

// The variant's folder under the models folder, downloaded unless every required name exists there. Throws the
// download's or the cache folder's error.
lumora::Task<std::filesystem::path> ensureModels(VovoziVerVariant variant,
    std::optional<std::filesystem::path> directory = std::nullopt, DownloadProgressHandler progressHandler = {});

// The voice's pack in the variant folder (in "voices" where the variant keeps them there). A file of any size other
// than a pack's is fetched again; a fetched body that is not a pack is never written. Throws VovoziVerError
// (downloadFailed for a name with nothing usable, invalidVoicePack), AssetDownloader::Error and transfer or file
// system errors.
lumora::Task<std::filesystem::path> ensureVoicePack(
    std::string name, std::filesystem::path repoDirectory, VovoziVerVariant variant);

// The Mandarin variant folder's "g2p" folder with both pinyin dictionaries. Throws; the handler is never called.
lumora::Task<std::filesystem::path> ensureMandarinG2P(
    std::filesystem::path repoDirectory, DownloadProgressHandler progressHandler = {});
// The "g2p" folder with the three segmentation tables, or none (logged) when one cannot be had.
lumora::Task<std::optional<std::filesystem::path>> ensureMandarinJiebaHmm(std::filesystem::path repoDirectory);
// The "g2pw" folder with the polyphone model's two text files and its bundle, or none (logged).
lumora::Task<std::optional<std::filesystem::path>> ensureMandarinG2pw(std::filesystem::path repoDirectory);

// The shared English grapheme-to-phoneme models in the models folder's "kokoro" folder. Throws.
lumora::Task<void> ensureG2PAssets(
    std::optional<std::filesystem::path> directory = std::nullopt, DownloadProgressHandler progressHandler = {});
// The "kokoro" folder holding "us_lexicon_cache.json", or none (logged).
lumora::Task<std::optional<std::filesystem::path>> ensureEnglishLexicon(
    std::optional<std::filesystem::path> directory = std::nullopt);

} // namespace velquor::VovoziVerResourceDownloader
