/*
 * Gathers a variant's mel and encoder models and their vocabulary into one CtcModels value. The
 * download step makes the files present, the load step takes the models from the hub and then
 * reads the vocabulary, and a combined call runs the two in turn. These work in the repository
 * folder derived from the caller's folder, whereas the direct load skips the hub and reads the
 * given folder itself. The operations share only a logger and two constant file names.
 */
#include "engine/vocabulary/CtcModels.hpp"

#include "engine/asr/AsrModels.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/RepositoryFolder.hpp"
#include "engine/foundation/TokenIds.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"

#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModel;

AppLogger const& ctcLogger()
{
    // Built on first use, and only once even when several threads arrive together.
    static AppLogger const instance("CtcModels");
    return instance;
}

std::string named(CtcModelVariant variant) { return "(" + std::string(displayName(variant)) + ")"; }

// Held as a string with static lifetime because download() takes its address and load() uses it as
// the key into the hub's result.
std::string const& ctcMelFile()
{
    static std::string const name(ModelNames::CTC::melSpectrogramPath);
    return name;
}

std::string const& ctcEncoderFile()
{
    static std::string const name(ModelNames::CTC::audioEncoderPath);
    return name;
}

// A repository whose listing lacks the vocabulary still serves it: fetched directly, as the bundle needs it.
lumora::Task<void> ensureCtcVocabulary(BundleHub const& hub, fs::path repository, Repo repo)
{
    auto const fileName = std::string(ModelNames::CTC::vocabularyPath);
    auto const path = repository / fileName;
    if (ModelHub::isWholeModel(path)) {
        co_return;
    }
    ctcLogger().info("Vocabulary " + fileName + " missing after model download; fetching directly");
    auto const bytes
        = co_await hub.fetchFile(ModelRegistry::resolveModel(remotePath(repo), fileName), fileName, 4, 1.0);
    // The fetch hands back bytes, so the file is written here, and its folder has to exist first.
    lumora::files::createDirectories(repository);
    lumora::files::atomicWrite(path, std::string_view(bytes), lumora::files::FileProtection::none);
}

std::shared_ptr<MLModel> loadBundle(
    fs::path const& folder, std::string_view file, std::string_view name, lumora::coreml::MLModelConfiguration const& c)
{
    auto const bundle = folder / file;
    // With an error code the existence test does not throw: a path that cannot be examined counts
    // as missing and ends as modelNotFound.
    std::error_code error;
    if (!fs::exists(bundle, error)) {
        throw AsrModelsError::modelNotFound(std::string(name), bundle);
    }
    // Models here have no uncompiled form: a bundle that does not load is the runtime's error, with no second try.
    auto model = MLModel::load(bundle, c);
    ctcLogger().info("Loaded " + std::string(name) + " directly from: " + bundle.string());
    return model;
}

} // namespace

fs::path CtcModels::defaultCacheDirectory(CtcModelVariant variant)
{
    return MLModelConfigurationUtils::defaultModelsDirectory(repo(variant));
}

lumora::coreml::MLModelConfiguration CtcModels::defaultConfiguration()
{
    return MLModelConfigurationUtils::defaultConfiguration(MLComputeUnits::cpuAndNeuralEngine);
}

bool CtcModels::modelsExist(fs::path const& folder)
{
    for (auto const& name : ModelNames::CTC::requiredModels()) {
        if (!ModelHub::isWholeModel(folder / name)) {
            return false;
        }
    }
    // The vocabulary is checked besides the required models, so a folder holding only the models
    // is incomplete and download() goes on to fetch the rest.
    return ModelHub::isWholeModel(folder / ModelNames::CTC::vocabularyPath);
}

lumora::Task<fs::path> CtcModels::download(
    std::optional<fs::path> folder, CtcModelVariant variant, bool force, BundleHub hub)
{
    auto const target = folder ? *folder : defaultCacheDirectory(variant);
    ctcLogger().info("Preparing CTC models " + named(variant) + " at: " + target.string());
    auto const root = modelsRoot(target);
    // The hub puts the files under the repository's folder name, which need not be the name the caller gave.
    auto const repository = repositoryFolder(target, repo(variant));
    if (force) {
        // The link status is asked for without following the link, so a dangling link is found
        // too, and remove_all then deletes the link and not the folder it points to.
        if (fs::exists(fs::symlink_status(repository))) {
            fs::remove_all(repository);
        }
    } else if (modelsExist(repository)) {
        ctcLogger().info("CTC models already present at: " + target.string());
        // The caller's folder is returned, not the repository folder, because load() derives the
        // repository folder from it again.
        co_return target;
    }
    // The returned models are dropped: the calls are made for the files they leave on disk. If one
    // throws, the later steps do not run.
    for (auto const* file : { &ctcMelFile(), &ctcEncoderFile() }) {
        std::vector<std::string> names { *file };
        co_await hub.loadModels(
            repo(variant), std::move(names), root, MLComputeUnits::cpuAndNeuralEngine, std::nullopt, {});
    }
    co_await ensureCtcVocabulary(hub, repository, repo(variant));
    ctcLogger().info("Successfully downloaded CTC models " + named(variant));
    co_return target;
}

lumora::Task<CtcModels> CtcModels::load(fs::path folder, CtcModelVariant variant, BundleHub hub)
{
    ctcLogger().info("Loading CTC models " + named(variant) + " from: " + folder.string());
    auto const configuration = defaultConfiguration();
    std::vector<std::string> names { ctcMelFile(), ctcEncoderFile() };
    auto models = co_await hub.loadModels(
        repo(variant), std::move(names), modelsRoot(folder), configuration.computeUnits, std::nullopt, {});
    auto const mel = models.find(ctcMelFile());
    auto const encoder = models.find(ctcEncoderFile());
    // Each end test stands before the dereference beside it. A null model is refused like a
    // missing one, before the vocabulary is read.
    if (mel == models.end() || !mel->second || encoder == models.end() || !encoder->second) {
        throw AsrModelsError::loadingFailed("Failed to load CTC MelSpectrogram or AudioEncoder models");
    }
    // Models and vocabulary come from one folder: the one the hub filled.
    auto const repository = repositoryFolder(folder, repo(variant));
    auto vocabulary = loadVocabulary(repository);
    ctcLogger().info("Successfully loaded CTC models " + named(variant) + " and vocabulary");
    // The bundle records the repository folder, where the files really are, which may differ from
    // the folder passed in.
    co_return CtcModels { mel->second, encoder->second, configuration, std::move(vocabulary), variant, repository };
}

lumora::Task<CtcModels> CtcModels::downloadAndLoad(
    std::optional<fs::path> folder, CtcModelVariant variant, BundleHub hub)
{
    // Without force, a repository folder that is already complete is used as it is and this step
    // makes no hub request.
    auto const downloaded = co_await download(std::move(folder), variant, false, hub);
    co_return co_await load(downloaded, variant, hub);
}

// Nothing is awaited in the body, so once started it loads both models and the vocabulary without
// suspending and occupies its thread until done.
lumora::Task<CtcModels> CtcModels::loadDirect(fs::path folder, CtcModelVariant variant)
{
    ctcLogger().info("Loading CTC models directly from: " + folder.string());
    auto const configuration = defaultConfiguration();
    auto mel = loadBundle(folder, ModelNames::CTC::melSpectrogramPath, ModelNames::CTC::melSpectrogram, configuration);
    auto encoder = loadBundle(folder, ModelNames::CTC::audioEncoderPath, ModelNames::CTC::audioEncoder, configuration);
    ctcLogger().info("CTC models loaded with computeUnits: " + computeUnitsName(configuration.computeUnits));
    auto vocabulary = loadVocabulary(folder);
    ctcLogger().info(
        "Successfully loaded CTC models directly (" + std::to_string(vocabulary.size()) + " vocab tokens)");
    co_return CtcModels { std::move(mel), std::move(encoder), configuration, std::move(vocabulary), variant, folder };
}

std::unordered_map<std::int64_t, std::string> CtcModels::loadVocabulary(fs::path const& folder)
{
    auto const file = folder / ModelNames::CTC::vocabularyPath;
    std::error_code error;
    if (!fs::exists(file, error)) {
        throw AsrModelsError::modelNotFound(std::string(ModelNames::CTC::vocabularyPath), file);
    }
    auto const bytes = lumora::files::readFile(file);
    // The view borrows the bytes without copying them, so the buffer must stay alive while the
    // text is parsed.
    auto const document
        = lumora::json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    // An empty vocabulary would make every id unknown and boosting take 0 for the blank: refused, not loaded.
    auto pieces = piecesByTokenId(document);
    if (!pieces) {
        throw AsrModelsError::loadingFailed("CTC vocabulary is not an object of string pieces: " + file.string());
    }
    ctcLogger().info("Loaded CTC vocabulary with " + std::to_string(pieces->size()) + " tokens from " + file.string());
    // Moving out of the optional avoids a copy of the whole map, since returning the dereferenced
    // optional alone would copy it.
    return std::move(*pieces);
}

} // namespace velquor
