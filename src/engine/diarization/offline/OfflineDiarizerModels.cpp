/*
 * Loads the trained models of whole-file diarization through the hub and reads the PLDA psi vector
 * from a JSON file stored near them. The load makes two hub passes one after the other, the main
 * models on the chosen compute units and then FBank on the CPU, and reads the psi file last, when
 * the hub has already had its chance to fetch the repository. A failure at any step throws, so a
 * caller gets a complete set or nothing.
 */
#include "engine/diarization/offline/OfflineDiarizerModels.hpp"

#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "engine/foundation/Repo.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonDocument.hpp"

#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <system_error>

namespace velquor {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;

namespace {

// One text serves two failures, a field that is missing or not a string and a string that is not
// valid base64, so both reach the caller with the same words.
std::string const& decodeFailure()
{
    static std::string const text = "Failed to decode PLDA psi parameters";
    return text;
}

// One hub load; a model missing from its result is modelNotLoaded with its short name.
lumora::Task<std::vector<std::shared_ptr<lumora::coreml::MLModel const>>> loadNamed(BundleHub const& hub,
    fs::path const& directory, MLComputeUnits units, DownloadProgressHandler const& progress,
    std::vector<std::pair<std::string_view, std::string_view>> files)
{
    std::vector<std::string> names;
    for (auto const& file : files)
        names.emplace_back(file.first);
    auto loaded = co_await hub.loadModels(Repo::diarizer, names, directory, units, std::string("offline"), progress);
    std::vector<std::shared_ptr<lumora::coreml::MLModel const>> models;
    // Walking the request list instead of the hub's result fixes the order: the returned vector
    // matches `files` index by index, and load relies on that when it picks main[0] to main[2].
    for (auto const& [file, shortName] : files) {
        auto const found = loaded.find(std::string(file));
        // A null pointer counts as a missing model, so the returned vector never holds one.
        if (found == loaded.end() || !found->second)
            throw OfflineDiarizationError::modelNotLoaded(std::string(shortName));
        models.push_back(found->second);
    }
    co_return models;
}

} // namespace

std::string offlineComputeUnitsName(MLComputeUnits units)
{
    switch (units) {
    case MLComputeUnits::cpuOnly:
        return ".cpuOnly";
    case MLComputeUnits::cpuAndGPU:
        return ".cpuAndGPU";
    case MLComputeUnits::all:
        return ".all";
    case MLComputeUnits::cpuAndNeuralEngine:
        return ".cpuAndNeuralEngine";
    }
    // Reached only by a value outside the enumerators above. Leaving out a default label lets the
    // compiler warn when a new enumerator is not handled.
    return ".unknown";
}

fs::path OfflineDiarizerModels::defaultModelsDirectory()
{
    return MLModelConfigurationUtils::defaultModelsDirectory(std::nullopt);
}

lumora::Task<OfflineDiarizerModels> OfflineDiarizerModels::load(std::optional<fs::path> directory,
    std::optional<lumora::coreml::MLModelConfiguration> configuration, DownloadProgressHandler progressHandler,
    BundleHub hub, lumora::Clock const& clock)
{
    namespace names = ModelNames::OfflineDiarizer;
    auto const folder = directory ? *directory : defaultModelsDirectory();
    // Built at each load, on the engine's subsystem of the moment.
    AppLogger const logger("OfflineDiarizerModels");
    logger.info("Loading offline diarization models from " + folder.string());
    auto const start = clock.uptime();
    // Only the compute units are taken from the configuration; none of its other settings reach
    // the hub.
    auto const units = configuration ? configuration->computeUnits : MLComputeUnits::all;

    std::vector<std::pair<std::string_view, std::string_view>> mainFiles;
    // This order decides the indices used below: 0 is segmentation, 1 is embedding, 2 is PLDA rho.
    mainFiles.emplace_back(names::segmentationFile, names::segmentation);
    mainFiles.emplace_back(names::embeddingFile, names::embedding);
    mainFiles.emplace_back(names::pldaRhoFile, names::pldaRho);
    auto main = co_await loadNamed(hub, folder, units, progressHandler, std::move(mainFiles));
    std::vector<std::pair<std::string_view, std::string_view>> fbankFile;
    fbankFile.emplace_back(names::fbankFile, names::fbank);
    // FBank needs a pass of its own because a hub load takes one compute unit setting for all the
    // files it is given.
    auto fbank = co_await loadNamed(hub, folder, MLComputeUnits::cpuOnly, progressHandler, std::move(fbankFile));
    auto psi = readPldaPsi(folder);

    // The values follow the field order of the struct, not the load order, so fbank[0] stands
    // between main[0] and main[1]. All four have the same type, so a swap would still compile and
    // put a model in the wrong role.
    OfflineDiarizerModels models { main[0], fbank[0], main[1], main[2], std::move(psi),
        std::chrono::duration<double>(clock.uptime() - start).count() };
    logger.info("Offline diarization models ready (compile: " + fmt::format("{:.3f}", models.compilationDuration)
        + "s, computeUnits: segmentation/embedding/plda=" + offlineComputeUnitsName(units)
        + ", fbank=" + offlineComputeUnitsName(MLComputeUnits::cpuOnly) + ")");
    co_return models;
}

std::vector<double> OfflineDiarizerModels::readPldaPsi(fs::path const& directory)
{
    auto const file = std::string(ModelNames::OfflineDiarizer::pldaParameters);
    auto const local = folderName(Repo::diarizer);
    std::optional<fs::path> found;
    for (auto const& candidate : { directory / file, directory / local / file,
             directory / std::string(name(Repo::diarizer)) / file, directory / (local + "-offline") / file }) {
        // With an error code the check does not throw: a candidate that cannot be examined counts
        // as absent and the search moves on to the next one.
        std::error_code error;
        if (fs::exists(candidate, error)) {
            found = candidate;
            break;
        }
    }
    if (!found)
        throw OfflineDiarizationError::processingFailed("PLDA parameters file not found in " + directory.string());

    auto const bytes = lumora::files::readFile(*found);
    auto const document
        = lumora::json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    // A bare string or number is refused here. An array passes this check but has no "tensors"
    // key, so it ends in the decode failure below.
    if (!document.is_object() && !document.is_array())
        throw lumora::json::JsonDecodeError::dataCorrupted("JSON text did not start with array or object");
    // Each of these three steps gives null when the one before it did, or when its value is not an
    // object or lacks the key, so a wrong structure at any depth ends in the single check after
    // them.
    auto const* tensors = document.is_object() && document.contains("tensors") ? &document["tensors"] : nullptr;
    auto const* psi = tensors && tensors->is_object() && tensors->contains("psi") ? &(*tensors)["psi"] : nullptr;
    auto const* text = psi && psi->is_object() && psi->contains("data_base64") ? &(*psi)["data_base64"] : nullptr;
    if (!text || !text->is_string())
        throw OfflineDiarizationError::processingFailed(decodeFailure());
    std::string decoded;
    try {
        decoded = lumora::crypto::Base64::decodeIgnoringUnknown(text->get_ref<std::string const&>());
    } catch (lumora::crypto::CryptoError const&) {
        throw OfflineDiarizationError::processingFailed(decodeFailure());
    }
    // Fewer than four bytes hold no float, so a returned vector has at least one value.
    if (decoded.size() < 4)
        throw OfflineDiarizationError::processingFailed("PLDA psi tensor is empty");

    // The integer division drops an incomplete tail: 10 bytes give 2 values and the last 2 bytes
    // are not read.
    std::vector<double> values(decoded.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        // The bits are put together by shifts, lowest byte first, so the host's byte order does
        // not matter: 00 00 80 3F becomes 0x3F800000, which is 1.0. The cast to unsigned char
        // keeps a byte above 0x7F from being sign-extended over the higher bits.
        for (std::size_t b = 0; b < 4; ++b)
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(decoded[i * 4 + b])) << (8 * b);
        values[i] = static_cast<double>(std::bit_cast<float>(bits));
    }
    return values;
}

} // namespace velquor
