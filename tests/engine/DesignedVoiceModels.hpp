/*
 * Runs a Python script once, in the constructor, to fill a temporary folder with models, then
 * reads back the pitches, harmonics and amplitude it left as JSON. Tests take model paths and
 * synthetic recordings from the same object, so the voices played are the ones the script
 * described.
 */
#pragma once

#include "engine/SyntheticVoices.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// The models a script of tests/engine writes into a temporary folder, with the four voices they know, as described
// by the script's "voices-design.json".
class DesignedVoiceModels {
public:
    DesignedVoiceModels(std::string const& script, std::string const& folderName)
        : folder_(folderName)
    {
        auto const path = lumora::test::sourceTree() / "tests/engine" / script;
        auto const command = "/usr/bin/python3 '" + path.string() + "' '" + folder_.path().string() + "'";
        // Checked before the JSON is opened, so a failing script is reported as such and not as a
        // parse error.
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("model script failed: " + command);
        // Parsing throws when the script left no such file, and at() throws on a missing key, so a
        // constructed object has all three values.
        auto const voices = nlohmann::json::parse(std::ifstream(folder_.path() / "voices-design.json"));
        pitches = voices.at("pitches").get<std::vector<double>>();
        harmonics = voices.at("harmonics").get<std::vector<double>>();
        amplitude = voices.at("amplitude").get<double>();
    }

    std::filesystem::path path(std::string const& name) const { return folder_.path() / (name + ".mlmodelc"); }
    SyntheticVoices voices(std::vector<VoiceTurn> turns) const
    {
        return SyntheticVoices(std::move(turns), pitches, harmonics, amplitude);
    }

    std::vector<double> pitches;
    std::vector<double> harmonics;
    double amplitude = 0;

private:
    lumora::test::TemporaryFolder folder_;
};

} // namespace velquor::test
