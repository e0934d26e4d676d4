#pragma once

#include "engine/asr/AsrModelVersion.hpp"

#include <filesystem>

namespace velquor {

// A Parakeet model bundle on disk. Static, stateless checks: safe from any thread.
class AsrModels {
public:
    AsrModels() = delete;

    // Whether the version's presence set and its vocabulary exist under the models root (the parent of `folder`)
    // joined with the version repository's folder name. Anything at a path counts: nothing is opened. A path that
    // cannot be examined counts as missing.
    static bool modelsExist(
        std::filesystem::path const& folder, AsrModelVersion version, ParakeetEncoderPrecision encoderPrecision);
};

} // namespace velquor
