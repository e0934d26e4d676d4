#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/Task.hpp"

namespace lumora {

// What the Parakeet recogniser needs of its engine. Every member may be called from any thread.
class ParakeetTranscribing {
public:
    virtual ~ParakeetTranscribing() = default;

    // The models are loaded and a recogniser exists.
    virtual bool isReady() const = 0;
    // The model files are on disk, loaded or not; only the file system is looked at.
    virtual bool isInstalled() const = 0;
    // Makes the engine ready: downloads the models when missing or cut, then loads them.
    virtual Task<void> prepare() = 0;
    // Downloads the whole bundle afresh beside the installed one and loads it: the installed files are replaced only
    // once the new ones are complete and load, and a failure leaves them as they were. Ends with the engine ready.
    virtual Task<void> reinstall() = 0;
    // 16 kHz mono samples in [-1, 1) to text, preparing the engine first when needed.
    virtual Task<std::string> transcribe(std::vector<float> samples, std::optional<std::string> languageCode) = 0;
};

} // namespace lumora
