#pragma once

#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velquor::test {

// The designed grapheme-to-phoneme networks of make_g2p_models.py, made once per test process: "english" and
// "multilingual" with their variants ("last_step", "float16", "no_encoder_output", "no_logits") in sub-folders.
class G2PTestModels {
public:
    static G2PTestModels const& shared()
    {
        static G2PTestModels const models;
        return models;
    }

    // The folder of one pair ("english" or "multilingual"), optionally of a variant.
    std::filesystem::path folder(std::string const& pair, std::string const& variant = {}) const
    {
        return variant.empty() ? folder_.path() / pair : folder_.path() / pair / variant;
    }

    // The English words of the designed networks with their phonemes, [[word, [phoneme, ...]], ...].
    std::filesystem::path englishWords() const { return folder_.path() / "english-words.json"; }

    // Copies a pair's files (not its variants) into `destination`, created when missing.
    void install(
        std::string const& pair, std::filesystem::path const& destination, std::string const& variant = {}) const
    {
        std::filesystem::create_directories(destination);
        for (auto const& entry : std::filesystem::directory_iterator(folder(pair, variant))) {
            auto const name = entry.path().filename().string();
            if (name.ends_with(".mlmodelc") || name.ends_with(".json"))
                std::filesystem::copy(entry.path(), destination / name, std::filesystem::copy_options::recursive);
        }
    }

private:
    G2PTestModels()
        : folder_("g2p-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_g2p_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("model script failed: " + command);
    }

    lumora::test::TemporaryFolder folder_;
};

} // namespace velquor::test
