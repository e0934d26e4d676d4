#pragma once

#include "engine/diarization/lseend/LSEENDMetadata.hpp"
#include "platform/coreml/MLModel.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace velquor::test {

// The designed models of make_lseend_models.py, made once per process.
class LSEENDTestModels {
public:
    static LSEENDTestModels const& shared()
    {
        static LSEENDTestModels const models;
        return models;
    }

    std::filesystem::path path(std::string const& name) const { return folder_.path() / (name + ".mlmodelc"); }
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

private:
    LSEENDTestModels()
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_lseend_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("model script failed: " + command);
    }

    lumora::test::TemporaryFolder folder_ { "lseend-models" };
};

} // namespace velquor::test
