#pragma once

#include <filesystem>

namespace velquor {

// Where the diarizer's two compiled models lie.
struct ModelPaths {
    std::filesystem::path segmentationPath;
    std::filesystem::path embeddingPath;

    friend bool operator==(ModelPaths const&, ModelPaths const&) = default;
};

} // namespace velquor
