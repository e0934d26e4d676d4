#pragma once

#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace lumora::test {

// The tiny random-weight models of make_test_models.py ("Dynamic", "Embedding", "Stateful", "Half", "Int8", the
// multifunction "Counter", and the larger "Dense" for benchmarks), each a `Name.mlmodelc` folder, with numpy's
// reference outputs. Made once per test process, at first use.
class GeneratedModels {
public:
    static GeneratedModels const& shared()
    {
        static GeneratedModels const models;
        return models;
    }

    std::filesystem::path const& folder() const { return folder_.path(); }
    std::filesystem::path model(std::string const& name) const { return folder_.path() / (name + ".mlmodelc"); }
    nlohmann::json const& references() const { return references_; }

    // Writes the models again into `destination` (made when missing).
    static void writeInto(std::filesystem::path const& destination)
    {
        auto const script = sourceTree() / "tests/platform/coreml/make_test_models.py";
        std::string const command = "/usr/bin/python3 '" + script.string() + "' '" + destination.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("test model script failed: " + command);
    }

private:
    GeneratedModels()
        : folder_("coreml-models")
    {
        writeInto(folder_.path());
        references_ = nlohmann::json::parse(std::ifstream(folder_.path() / "references.json"));
    }

    TemporaryFolder folder_;
    nlohmann::json references_;
};

} // namespace lumora::test
