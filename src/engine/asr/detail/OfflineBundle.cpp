/*
 * Locates, downloads and opens the files of one model bundle, with the differences between bundles
 * carried by OfflineBundleKind. The folder follows from the kind's repository; the download
 * returns it early when the presence check passes, and the loaders then take that folder as an
 * argument. The check accepts compiled models only, while loading also takes a package, so a
 * folder with packages alone loads but still goes to the hub when a download is asked for.
 */
#include "engine/asr/detail/OfflineBundle.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/detail/BundlePaths.hpp"
#include "engine/asr/detail/VocabularyPieces.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/coreml/MLModelCompilation.hpp"
#include "platform/files/Files.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

namespace velquor::detail {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view vocabularyFile = "vocab.json";

fs::path compiledPath(fs::path const& folder, std::string_view stem)
{
    return folder / (std::string(stem) + ".mlmodelc");
}

} // namespace

fs::path offlineBundleFolder(OfflineBundleKind const& kind)
{
    return MLModelConfigurationUtils::defaultModelsDirectory(kind.repo);
}

// Stops at the first model that is not whole. With no stems the vocabulary alone decides.
bool offlineModelsExist(fs::path const& folder, std::vector<std::string_view> const& stems)
{
    for (auto const stem : stems) {
        if (!ModelHub::isWholeModel(compiledPath(folder, stem))) {
            return false;
        }
    }
    return ModelHub::isWholeModel(folder / vocabularyFile);
}

// The parameters are taken by value because the coroutine may outlive the caller's arguments. The
// logger inside `kind` is still a reference and the stems are still views, so what they refer to
// must live until the task ends.
lumora::Task<fs::path> downloadOfflineBundle(OfflineBundleKind kind, std::vector<std::string_view> stems,
    std::optional<std::string> variant, bool force, DownloadProgressHandler progressHandler)
{
    auto const folder = offlineBundleFolder(kind);
    auto const word = std::string(kind.word);
    if (force) {
        // The error code keeps a failed removal from throwing. The presence check is not made on
        // this path, so the hub is asked even if old files remain.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else if (offlineModelsExist(folder, stems)) {
        kind.logger.info(word + " models already present at: " + folder.string());
        co_return folder;
    }
    kind.logger.info("Downloading " + word + " models from HuggingFace...");
    // The hub gets the models root, the parent of the repository folder, not that folder itself.
    co_await ModelHub::download(kind.repo, folder.parent_path(), std::move(variant), {}, std::move(progressHandler));
    kind.logger.info("Successfully downloaded " + word + " models");
    co_return folder;
}

std::shared_ptr<lumora::coreml::MLModel> loadOfflineModel(OfflineBundleKind const& kind, fs::path const& folder,
    std::string_view stem, lumora::coreml::MLModelConfiguration const& configuration)
{
    // A compiled model wins over a package of the same stem, so compiling happens only when there
    // is none. The test here is mere presence, not the wholeness offlineModelsExist asks for.
    auto compiled = compiledPath(folder, stem);
    if (!somethingAt(compiled)) {
        auto const package = folder / (std::string(stem) + ".mlpackage");
        if (!somethingAt(package)) {
            throw ASRError::processingFailed(std::string(kind.word) + " model not found: " + std::string(stem));
        }
        compiled = lumora::coreml::compileModel(package);
    }
    return lumora::coreml::MLModel::load(compiled, configuration);
}

std::unordered_map<std::int64_t, std::string> readOfflineVocabulary(fs::path const& folder)
{
    auto const bytes = lumora::files::readFile(folder / vocabularyFile);
    // With exceptions turned off, malformed JSON comes back as a discarded value, so it ends in
    // the same error as valid JSON of the wrong shape.
    auto const document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_discarded()) {
        if (auto pieces = vocabularyPieces(document)) {
            return std::move(*pieces);
        }
    }
    throw ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)");
}

} // namespace velquor::detail
