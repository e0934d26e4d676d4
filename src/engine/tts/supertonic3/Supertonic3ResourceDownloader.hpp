#pragma once

#include "engine/foundation/download/DownloadProgress.hpp"
#include "engine/tts/supertonic3/Supertonic3Types.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <optional>
#include <string>

// Keeps the Supertonic-3 files on disk in <base>/"supertonic-3": a vector-estimator variant's models with the
// configuration and indexer, and single voice styles. A file already present is used without the network. Holds no
// state; calls may run at once from any task.
namespace velquor::Supertonic3ResourceDownloader {

// The repository folder, after fetching the variant's files when one is missing. Throws the default folder's error,
// or Supertonic3Error::downloadFailed for any error of the download.
lumora::Task<std::filesystem::path> ensureModels(std::optional<std::filesystem::path> directory,
    std::optional<std::string> veVariant, DownloadProgressHandler progressHandler = {});

// The voice's file, fetching that one file when absent. Throws Supertonic3Error::downloadFailed.
lumora::Task<std::filesystem::path> downloadVoiceStyle(Supertonic3Voice voice,
    std::optional<std::filesystem::path> directory = std::nullopt, DownloadProgressHandler progressHandler = {});

// The voice's style, loaded from its file; the errors of downloadVoiceStyle and Supertonic3VoiceStyle::load.
lumora::Task<Supertonic3VoiceStyle> loadVoiceStyle(Supertonic3Voice voice,
    std::optional<std::filesystem::path> directory = std::nullopt, DownloadProgressHandler progressHandler = {});

// The synthesis cache folder + "Models", created when missing.
std::filesystem::path defaultBaseDirectory();

} // namespace velquor::Supertonic3ResourceDownloader
