#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor::detail {

// What one bundle of the Paraformer and SenseVoice family is: the rest of its steps are shared.
struct OfflineBundleKind {
    std::string_view word; // "Paraformer", "SenseVoice": the messages' word
    Repo repo;
    AppLogger const& logger;
};

// The repository folder in the engine's models folder. Throws lumora::files::FileError when the environment names no
// data folder and no home folder.
std::filesystem::path offlineBundleFolder(OfflineBundleKind const& kind);

// Each compiled model of `stems` and "vocab.json", in order, stands whole in `folder`. Packages do not count.
bool offlineModelsExist(std::filesystem::path const& folder, std::vector<std::string_view> const& stems);

// The download of the family: `force` removes the repository folder first (a failure ignored); otherwise a complete
// folder is returned at once. Throws the hub's errors and the models folder's.
lumora::Task<std::filesystem::path> downloadOfflineBundle(OfflineBundleKind kind, std::vector<std::string_view> stems,
    std::optional<std::string> variant, bool force, DownloadProgressHandler progressHandler);

// The compiled model of `stem` in `folder`, else its package compiled into the private compile folder. Throws
// ASRError::processingFailed ("<word> model not found: <stem>") without either, and the runtime's errors.
std::shared_ptr<lumora::coreml::MLModel> loadOfflineModel(OfflineBundleKind const& kind,
    std::filesystem::path const& folder, std::string_view stem,
    lumora::coreml::MLModelConfiguration const& configuration);

// `folder`/"vocab.json": an array of strings or an object of strings under integer keys. Throws the file read's
// error, and ASRError::processingFailed ("Failed to parse vocab.json (expected array or dict)") for anything else.
std::unordered_map<std::int64_t, std::string> readOfflineVocabulary(std::filesystem::path const& folder);

} // namespace velquor::detail
