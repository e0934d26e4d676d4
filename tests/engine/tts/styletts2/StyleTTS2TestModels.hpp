#pragma once

#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velquor::test {

// The designed stage models of make_styletts2_models.py, made once per test process.
class StyleTTS2TestModels {
public:
    static StyleTTS2TestModels const& shared()
    {
        static StyleTTS2TestModels const models;
        return models;
    }

    // The eight stages and the six bucket bundles.
    std::filesystem::path repo() const { return folder_.path() / "repo"; }
    // A folder of models that each break one rule.
    std::filesystem::path variant(std::string const& name) const { return folder_.path() / "variants" / name; }
    // {"noise": {seed: [1280 samples]}, "noiseMap": {seed: [value 0, value 128]}}.
    nlohmann::json const& reference() const { return reference_; }

    // Copies the repository's models whose names `keep` accepts into `destination`.
    template <typename Keep>
    void install(std::filesystem::path const& destination, Keep keep) const
    {
        std::filesystem::create_directories(destination);
        for (auto const& entry : std::filesystem::directory_iterator(repo())) {
            auto const name = entry.path().filename().string();
            if (keep(name)) {
                std::filesystem::copy(entry.path(), destination / name, std::filesystem::copy_options::recursive);
            }
        }
    }

private:
    StyleTTS2TestModels()
        : folder_("styletts2-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_styletts2_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        std::ifstream in(folder_.path() / "reference.json");
        reference_ = nlohmann::json::parse(in);
    }

    lumora::test::TemporaryFolder folder_;
    nlohmann::json reference_;
};

} // namespace velquor::test
