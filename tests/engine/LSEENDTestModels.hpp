/*
 * Supplies tests with one process-wide set of generated models, the configuration those models
 * carry, and synthetic audio to run through them. A test takes the instance from shared(), loads
 * models by name, and renders speaker turns into samples whose noise level is read from the design
 * file beside the LSEEND_voices model.
 */
#pragma once

#include "engine/DesignedVoiceModels.hpp"
#include "engine/diarization/lseend/LSEENDMetadata.hpp"
#include "platform/coreml/MLModel.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velquor::test {

// The designed models of make_lseend_models.py, made once per process, with the voices LSEEND_voices knows.
class LSEENDTestModels : public DesignedVoiceModels {
public:
    static LSEENDTestModels const& shared()
    {
        static LSEENDTestModels const models;
        return models;
    }

    std::shared_ptr<lumora::coreml::MLModel> model(std::string const& name) const
    {
        return lumora::coreml::MLModel::load(path(name));
    }

    // The configuration the designed models carry (LSEEND_small's).
    static LSEENDMetadata metadata()
    {
        LSEENDMetadata m;
        m.chunkSize = 4;
        m.frameDurationSeconds = 0.1f;
        m.maxSpeakers = 4;
        m.sampleRate = 16000;
        m.maxNspks = 5;
        m.hopLength = 160;
        m.winLength = 400;
        m.nMels = 8;
        m.contextSize = 3;
        m.subsampling = 2;
        m.convDelay = 2;
        m.nUnits = 8;
        m.nHeads = 2;
        m.encNLayers = 2;
        m.decNLayers = 1;
        m.convKernelSize = 3;
        return m;
    }

    // `seconds` of the turns at 16 kHz over the noise floor LSEEND_voices was designed for.
    std::vector<float> render(std::vector<VoiceTurn> turns, double seconds) const
    {
        // The sample count is truncated: 0.5 seconds gives 8000 samples.
        std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
        voices(std::move(turns)).render(samples.data(), 0, static_cast<std::int64_t>(samples.size()));
        // The seed is fixed, so equal turns get the same noise on each call.
        std::uint32_t state = 12345;
        for (auto& sample : samples) {
            state = state * 1664525U + 1013904223U;
            // The upper 24 bits divided by 2^23, less 1, lie in [-1, 1), so `noise` is the peak
            // amplitude added to a sample.
            sample += static_cast<float>(noise * (static_cast<double>(state >> 8) / 8388608.0 - 1.0));
        }
        return samples;
    }

private:
    LSEENDTestModels()
        : DesignedVoiceModels("make_lseend_models.py", "lseend-models")
        , noise(nlohmann::json::parse(std::ifstream(path("LSEEND_voices").parent_path() / "voices-design.json"))
                    .at("noise")
                    .get<double>())
    {
    }

    double noise;
};

} // namespace velquor::test
