/*
 * Builds recogniser bundles and managers from the shared test models, and reads the tone
 * recordings that go with them. A manager is made from a bundle and runs on the one thread pool
 * kept here, while a recording brings the tokens and frames a test can compare with a result. The
 * models, the vocabularies and the recordings come through TdtTestModels::shared().
 */
#pragma once

#include "engine/TdtTestModels.hpp"
#include "engine/asr/AsrManager.hpp"
#include "engine/asr/AsrModels.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace velquor::test {

// The recognisers' thread pool of the tests, made once per test process.
inline lumora::ThreadPool& asrTestExecutor()
{
    // A static inside an inline function is one object for all the sources that include the
    // header, so managers can hold its address after the call returns.
    static lumora::ThreadPool pool(4);
    return pool;
}

// Designed bundles over the front end of make_tdt_models.py: code tones become their tokens.
inline AsrModels designedBundle(AsrModelVersion version, bool timeFirstEncoder = false)
{
    auto const& models = TdtTestModels::shared();
    AsrModels bundle;
    bundle.version = version;
    switch (version) {
    // This bundle sets no encoder and so takes no notice of timeFirstEncoder; its preprocessor and
    // joint are the fused models.
    case AsrModelVersion::tdtCtc110m:
        bundle.preprocessor = models.model("PreprocessorFused");
        bundle.decoder = models.model("DecoderOneLayer");
        bundle.joint = models.model("JointFused");
        break;
    case AsrModelVersion::v2:
        bundle.preprocessor = models.model("Preprocessor");
        bundle.encoder = models.model(timeFirstEncoder ? "EncoderTimeFirst" : "Encoder");
        bundle.decoder = models.model("Decoder");
        bundle.joint = models.model("JointV2");
        break;
    default:
        bundle.preprocessor = models.model("Preprocessor");
        bundle.encoder = models.model(timeFirstEncoder ? "EncoderTimeFirst" : "Encoder");
        bundle.decoder = models.model("Decoder");
        bundle.joint = models.model("JointV3");
        break;
    }
    auto const pieces = models.vocabulary(version == AsrModelVersion::v3 ? "vocab_v3.json" : "vocab_v2.json");
    bundle.vocabulary = TokenVocabulary(pieces.begin(), pieces.end());
    return bundle;
}

inline std::shared_ptr<AsrManager> designedManager(
    AsrModelVersion version, ASRConfig config = ASRConfig::defaults(), bool timeFirstEncoder = false)
{
    return AsrManager::create(std::move(config), designedBundle(version, timeFirstEncoder), &asrTestExecutor());
}

// A tone WAV of the model script and the tokens it spells, each at its first encoder frame.
struct ToneRecording {
    std::filesystem::path file;
    std::int64_t samples = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> tokens; // (id, frame)

    static ToneRecording named(std::string const& name)
    {
        auto const folder = TdtTestModels::shared().folder();
        auto const description = nlohmann::json::parse(std::ifstream(folder / (name + ".json")));
        // Missing keys throw through at(), so a damaged description stops the test instead of
        // giving an empty recording.
        ToneRecording recording { folder / (name + ".wav"), description.at("samples").get<std::int64_t>(), {} };
        for (auto const& entry : description.at("tokens")) {
            recording.tokens.emplace_back(entry.at(0).get<std::int64_t>(), entry.at(1).get<std::int64_t>());
        }
        return recording;
    }

    // Drops the frames and keeps the order of the tokens, ready for comparison with a list of
    // recognised ids.
    std::vector<std::int64_t> ids() const
    {
        std::vector<std::int64_t> ids;
        for (auto const& [id, frame] : tokens) {
            ids.push_back(id);
        }
        return ids;
    }
};

} // namespace velquor::test
