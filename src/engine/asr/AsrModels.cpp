#include "engine/asr/AsrModels.hpp"

#include <system_error>

namespace velquor {
namespace {

bool somethingAt(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

bool AsrModels::modelsExist(
    std::filesystem::path const& folder, AsrModelVersion version, ParakeetEncoderPrecision encoderPrecision)
{
    // The caller names the repository folder itself; only its parent, the models root, is used.
    auto const named = folder.has_filename() ? folder : folder.parent_path(); // "…/models/v3/" names "v3"
    auto const repositoryFolder = named.parent_path() / folderName(sourceRepository(version));
    for (auto const& name : presenceSet(version, encoderPrecision)) {
        if (!somethingAt(repositoryFolder / name)) {
            return false;
        }
    }
    return somethingAt(repositoryFolder / vocabularyFileName(version));
}

} // namespace velquor
