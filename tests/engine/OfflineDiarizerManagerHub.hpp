/*
 * Wraps the standard bundle hub so that tests can count its model loads, make chosen ones fail,
 * run code before them or swap a loaded model for an unsuitable one. hub() replaces only the
 * loading function; each call then goes through forward(), which counts, runs the hook, may throw,
 * and otherwise calls the real loader and edits its result. The settings are read at call time, so
 * a test can change them after a manager has been built.
 */
#pragma once

#include "engine/OfflineDiarizerBundleHub.hpp"
#include "engine/asr/BundleHub.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>

namespace velquor::test {

// The hub, with the calls named in `failing` (counted from 0; each load makes two) failing with `error`, and the
// segmentation or embedding model swapped for one without an "audio" input when asked.
class ScriptedManagerHub {
public:
    // The returned hub points back to this object, which must stay alive and in place for as long
    // as the hub is used.
    BundleHub hub()
    {
        auto standard = BundleHub::standard();
        // The real loader is copied into `inner` before the member is overwritten; calling the
        // member later would recurse into this wrapper.
        standard.loadModels = [this, inner = standard.loadModels](Repo repo, std::vector<std::string> modelNames,
                                  std::filesystem::path directory, lumora::coreml::MLComputeUnits units,
                                  std::optional<std::string> variant, DownloadProgressHandler progress) {
            return forward(this, inner, repo, std::move(modelNames), std::move(directory), units, std::move(variant),
                std::move(progress));
        };
        return standard;
    }

    std::function<bool(int call)> failing = [](int) { return false; };
    std::exception_ptr error = std::make_exception_ptr(OfflineDiarizationError::processingFailed("scripted"));
    bool breakSegmentation = false;
    bool breakEmbedding = false;
    std::atomic<int> calls = 0;
    // Runs before `failing` is asked and before `error` is read, so it can still choose the error
    // for its own call.
    std::function<void(int call)> beforeCall = [](int) {};

private:
    // A static coroutine keeps its parameters in its own frame, so a suspended load does not
    // depend on the lambda that started it.
    static lumora::Task<ModelHub::LoadedModels> forward(ScriptedManagerHub* self, BundleHub::LoadModels inner,
        Repo repo, std::vector<std::string> modelNames, std::filesystem::path directory,
        lumora::coreml::MLComputeUnits units, std::optional<std::string> variant, DownloadProgressHandler progress)
    {
        auto const call = self->calls++;
        self->beforeCall(call);
        // Thrown before the real loader runs, so a scripted failure downloads nothing and leaves
        // the folder alone.
        if (self->failing(call))
            std::rethrow_exception(self->error);
        auto models = co_await inner(repo, modelNames, directory, units, variant, progress);
        namespace names = ModelNames::OfflineDiarizer;
        // A model without the input the stage feeds.
        auto const segmentation = models.find(std::string(names::segmentationFile));
        // The request for the fbank model alone has no such entry and passes through. The
        // replacement comes from the same result, so it relies on both models being requested
        // together.
        if (self->breakSegmentation && segmentation != models.end())
            segmentation->second = models.at(std::string(names::pldaRhoFile));
        auto const embedding = models.find(std::string(names::embeddingFile));
        if (self->breakEmbedding && embedding != models.end())
            embedding->second = models.at(std::string(names::pldaRhoFile));
        co_return models;
    }
};

} // namespace velquor::test
