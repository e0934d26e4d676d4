#pragma once

#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velquor {

// The two model-hub calls that model bundles make, one file at a time. The standard value is the hub itself; a caller
// may wrap it to watch the requests or change what comes back. A copyable value; the calls run on the calling task.
struct BundleHub {
    using LoadModels
        = std::function<lumora::Task<ModelHub::LoadedModels>(Repo repo, std::vector<std::string> modelNames,
            std::filesystem::path directory, lumora::coreml::MLComputeUnits computeUnits,
            std::optional<std::string> variant, DownloadProgressHandler progressHandler)>;
    using FetchFile = std::function<lumora::Task<std::string>(
        std::string url, std::string description, int maxAttempts, double minBackoff)>;

    LoadModels loadModels;
    FetchFile fetchFile;

    // ModelHub::loadModels and ModelHub::fetchFile.
    static BundleHub standard();
};

} // namespace velquor
