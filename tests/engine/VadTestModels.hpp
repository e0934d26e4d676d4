#pragma once

#include "platform/coreml/MLModel.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace velquor::test {

// The designed models of make_vad_models.py, made once per test process: the probe, whose probability is the last
// sample of its window, and the variants that break one output or the input.
class VadTestModels {
public:
    static VadTestModels const& shared()
    {
        static VadTestModels const models;
        return models;
    }

    std::filesystem::path folder(std::string const& name) const { return folder_.path() / (name + ".mlmodelc"); }
    std::shared_ptr<lumora::coreml::MLModel> model(std::string const& name) const
    {
        return lumora::coreml::MLModel::load(folder(name));
    }

private:
    VadTestModels()
        : folder_("vad-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_vad_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
    }

    lumora::test::TemporaryFolder folder_;
};

} // namespace velquor::test
