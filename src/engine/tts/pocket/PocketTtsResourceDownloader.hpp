#pragma once

#include "engine/foundation/PocketTtsModelPlacement.hpp"
#include "engine/foundation/PocketTtsPrecision.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"
#include "engine/tts/pocket/PocketTtsLanguage.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <optional>
#include <string>

// Keeps the PocketTTS files on disk: a language's pack, the voice-cloning encoder and single voices. Holds no state:
// every call decides from what is on disk, and calls may run at once from any thread (single files are replaced
// atomically, so a reader sees no file or a whole one).
namespace velquor::PocketTtsResourceDownloader {

// The language root <base>/"Models"/"pocket-tts"/"v2.1"/<language>, downloading the pack when a name the precision
// and placement need is missing; the base is `directory`, else the synthesis cache folder. Throws the cache folder's
// or the download's error, PocketTTSError::modelNotFound when the state placement's model is not in the pack, or
// DownloadError::modelNotFound when another needed name is still missing after the download.
lumora::Task<std::filesystem::path> ensureModels(PocketTtsLanguage language,
    std::optional<std::filesystem::path> directory, PocketTtsPrecision precision, PocketTtsModelPlacement placement,
    DownloadProgressHandler progressHandler = {});

// The voice `name` of the language root, fetched when absent and fetched again when the file on disk does not load; a
// fetched voice is parsed before it is written. Throws PocketTTSError::processingFailed for a name without letters,
// numbers or "_", DownloadError::networkDisabled while offline, the fetch's or write's error, or the loader's
// LoadError.
lumora::Task<PocketTtsVoiceData> ensureVoice(
    std::string name, PocketTtsLanguage language, std::filesystem::path languageRoot);

// The voice-cloning encoder <base>/"Models"/"pocket-tts"/"mimi_encoderv2.mlmodelc", shared by every language.
lumora::Task<std::filesystem::path> ensureMimiEncoder(std::optional<std::filesystem::path> directory);

// True for repository paths a pack download leaves out: system litter, the sample recording, uncompiled packages and
// the raw "constants" folder.
bool shouldSkipRemoteFile(std::string const& path);

} // namespace velquor::PocketTtsResourceDownloader
