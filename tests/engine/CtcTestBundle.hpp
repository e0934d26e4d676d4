#pragma once

#include "engine/vocabulary/CtcKeywordSpotter.hpp"
#include "engine/vocabulary/CtcModels.hpp"
#include "platform/coreml/MLModel.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velquor::test {

// The designed CTC bundle of make_ctc_models.py, made once per test process: mel models and encoders over the tone
// front end of the token-and-duration test models, "vocab.json" and "tokenizer.json".
class CtcTestBundle {
public:
    static constexpr std::int64_t blankId = 1024;

    static CtcTestBundle const& shared()
    {
        static CtcTestBundle const bundle;
        return bundle;
    }

    std::filesystem::path const& folder() const { return folder_.path(); }

    // A spotter over the named mel model and encoder, with the bundle's vocabulary.
    CtcKeywordSpotter spotter(
        std::string const& mel = "MelSpectrogram", std::string const& encoder = "AudioEncoder") const
    {
        CtcModels models;
        models.melSpectrogram = lumora::coreml::MLModel::load(folder_.path() / (mel + ".mlmodelc"));
        models.encoder = lumora::coreml::MLModel::load(folder_.path() / (encoder + ".mlmodelc"));
        models.vocabulary = CtcModels::loadVocabulary(folder_.path());
        return CtcKeywordSpotter(std::move(models), blankId);
    }

    // The CTC id that a tone token of the token-and-duration vocabulary spells.
    std::int64_t ctcIdOfTone(std::int64_t toneToken) const
    {
        return ids_.at("tones").at(std::to_string(toneToken)).get<std::int64_t>();
    }
    std::int64_t madId() const { return ids_.at("mad").get<std::int64_t>(); }

private:
    CtcTestBundle()
        : folder_("ctc-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_ctc_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        ids_ = nlohmann::json::parse(std::ifstream(folder_.path() / "ctc_ids.json"));
    }

    lumora::test::TemporaryFolder folder_;
    nlohmann::json ids_;
};

} // namespace velquor::test
