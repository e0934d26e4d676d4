/*
 * Runs the StyleTTS2 synthesizer over designed models whose output can be computed independently,
 * and compares samples, log lines and errors with that prediction. Tests on the first fixture put
 * model bundles in the repository folder, load a store and then synthesize; variant bundles
 * swapped in before loading provoke several of the failures. The second fixture gives the store a
 * loader that can wrap a model in a script, so a test can see what a stage receives or alter what
 * it returns. In both, the models must be in place before the store loads them, and an expected
 * waveform depends only on the ids and one level.
 */
#include "engine/tts/styletts2/StyleTTS2Synthesizer.hpp"
#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2HubFixture.hpp"
#include "engine/tts/styletts2/StyleTTS2ModelStore.hpp"
#include "engine/tts/styletts2/StyleTTS2MultiArray.hpp"
#include "engine/tts/styletts2/StyleTTS2Noise.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {
namespace {

namespace fs = std::filesystem;
using lumora::syncWait;
using lumora::coreml::MLComputeUnits;

constexpr int melFrames = 5;
constexpr float band0 = 0.5F;
// Style value 128 reads this band because 128 mod 80 is 48, just as style value 0 reads band 0.
// With the reference style kept, the tones therefore have the level 0.5 x 0.8 = 0.4.
constexpr float band48 = 0.8F;

// 80 bands of `melFrames` frames, each band constant: the designed reference encoder's style value i is band i mod 80.
std::vector<float> designedMel()
{
    std::vector<float> mel;
    for (int band = 0; band < 80; ++band) {
        // The neighbours of band 48 hold 0.47 and 0.49 against its 0.8, so a style value taken
        // from the band next to it would give a clearly different level.
        float const value = band == 0 ? band0 : band == 48 ? band48 : 0.01F * static_cast<float>(band);
        // The frames of one band lie side by side, so band b starts at 5b: band 48 begins at value
        // 240 of the 400.
        mel.insert(mel.end(), melFrames, value);
    }
    return mel;
}

// Makes `count` ids that start with the pad id 0. The pad is there before the loop runs, so a
// count below 1 still yields one id.
std::vector<std::int32_t> idsOfLength(int count)
{
    std::vector<std::int32_t> ids { 0 };
    for (int index = 1; index < count; ++index) {
        // Stays within 1 to 176, so the pad does not occur again: index 1 gives 38 and index 5
        // gives 1 + 185 mod 176 = 10. As 37 and 176 share no factor, the first 176 ids after the
        // pad are distinct.
        ids.push_back(1 + (index * 37) % 176);
    }
    return ids;
}

// Gives the tests a store and a synthesizer over the fixture's models folder. Nothing is installed
// or loaded at construction, so a test calls load() itself, or leaves it out to see the unloaded
// or empty state.
class StyleTTS2SynthesizerTest : public StyleTTS2HubTest {
protected:
    // Replaces the installed bundles that share a name with an entry of the variant and leaves the
    // others as they are. It has to run after installAll() and before a store loads, or the store
    // would hold the ordinary models.
    void useVariant(std::string const& name)
    {
        auto const variant = StyleTTS2TestModels::shared().variant(name);
        for (auto const& entry : fs::directory_iterator(variant)) {
            // The old bundle goes first because a recursive copy without an overwrite option fails
            // on files that already exist, and files absent from the variant would otherwise stay
            // behind.
            fs::remove_all(repoFolder() / entry.path().filename());
            fs::copy(entry.path(), repoFolder() / entry.path().filename(), fs::copy_options::recursive);
        }
    }

    // With alpha and beta at their defaults of 0 the reference style is kept, so the seed does not
    // affect the expected level and tests may ignore it.
    std::vector<float> synthesize(std::vector<std::int32_t> const& ids, float alpha = 0.0F, float beta = 0.0F,
        std::uint64_t seed = 7, std::vector<float> mel = designedMel())
    {
        // Counted before the mel is moved from in the call below. The 400 values of the designed
        // mel give 400 / 80 = 5 frames.
        int const frames = mel.empty() ? 0 : static_cast<int>(mel.size() / 80);
        return syncWait(synthesizer.synthesize(ids, std::move(mel), frames, alpha, beta, seed));
    }

    // Returns the error that a synthesis throws. `frames` overrides the count derived from the
    // mel, which lets a test claim a count that its values do not bear out.
    StyleTTS2Error failure(std::vector<std::int32_t> const& ids, std::vector<float> mel = designedMel(),
        std::optional<int> frames = std::nullopt)
    {
        // Worked out here rather than inside the lambda, where the mel is moved from in the same
        // call.
        int const given = frames.value_or(static_cast<int>(mel.size() / 80));
        return thrownBy<StyleTTS2Error>(
            [&] { syncWait(synthesizer.synthesize(ids, std::move(mel), given, 0.3F, 0.7F, 1)); });
    }

    // Installs the bundles first, so the store finds them on disk; the test of the empty folder
    // calls loadIfNeeded() directly for the opposite reason.
    void load()
    {
        installAll();
        syncWait(store.loadIfNeeded());
    }

    StyleTTS2ModelStore store { pool, modelsRoot(), MLComputeUnits::all };
    // Declared after the store it is built on, so it is constructed later and destroyed earlier.
    StyleTTS2Synthesizer synthesizer { store };
};

TEST_F(StyleTTS2SynthesizerTest, TheStagesSpellTheIdsWithTheirDurations)
{
    load();
    std::vector<std::int32_t> const ids { 0, 43, 44, 16, 100, 176 };
    // The six durations are 2, 2, 3, 2, 2 and 3, which makes 14 frames and 14 x 300 - 50 = 4150
    // samples.
    auto const samples = synthesize(ids);
    // With the reference style kept, the level is the product of bands 0 and 48.
    expectWaveform(samples, designedWaveform(ids, band0 * band48), "six ids");
    float loudest = 0.0F;
    for (float const sample : samples) {
        // The peak is taken from the samples themselves, so this check does not lean on the
        // expected waveform: a silent result would give 0 instead of about 0.4.
        loudest = std::max(loudest, std::abs(sample));
    }
    EXPECT_NEAR(loudest, band0 * band48, 0.01F) << "the tones are heard at their level";
    int frames = 0;
    for (auto const id : ids) {
        frames += designedDuration(id);
    }
    EXPECT_TRUE(logged("StyleTTS2 alignment: 6 tokens \u2192 " + std::to_string(frames) + " frames"));
    EXPECT_GE(frames, 6);
}

TEST_F(StyleTTS2SynthesizerTest, TheSampledStyleSetsTheLevelsFromTheSeededNoise)
{
    load();
    std::vector<std::int32_t> const ids { 0, 60, 61 };
    // Holds, per seed, what the noise contributes to style values 0 and 128. The lookup is on
    // constant JSON, which inserts nothing, so a seed used here must already be a key of the
    // reference.
    auto const& noiseMap = StyleTTS2TestModels::shared().reference()["noiseMap"];
    for (std::uint64_t const seed : { 7ULL, 123456789ULL }) {
        auto const mapped = noiseMap[std::to_string(seed)];
        // With alpha and beta at 1 both factors move by the sampled amount. If the two mapped
        // values were 0.1 and -0.2, the level would be 0.6 x 0.6 = 0.36.
        float const level = (band0 + mapped[0].get<float>()) * (band48 + mapped[1].get<float>());
        auto const samples = synthesize(ids, 1.0F, 1.0F, seed);
        expectWaveform(samples, designedWaveform(ids, level), "the sampled style");
        EXPECT_EQ(synthesize(ids, 1.0F, 1.0F, seed), samples) << "the same seed gives the same samples";
    }
    // Seed 0 and this constant have to give identical samples, so the two select the same noise
    // stream.
    EXPECT_EQ(synthesize(ids, 1.0F, 1.0F, 0), synthesize(ids, 1.0F, 1.0F, 0xDEADBEEFCAFEBABEULL));
    // Halfway: the acoustic half takes the prediction, the prosodic half the reference.
    auto const mapped = noiseMap["7"];
    // Style value 0 lies in the first half and follows alpha, while value 128 opens the second
    // half and follows beta. Only the first factor therefore includes noise here.
    expectWaveform(synthesize(ids, 1.0F, 0.0F, 7), designedWaveform(ids, (band0 + mapped[0].get<float>()) * band48),
        "alpha 1, beta 0");
}

// Checks both sides of the border between the default models and the buckets. 57 ids need no
// bucket, 58 take the smallest one that fits, which is 64, and 256 fill the largest one exactly.
TEST_F(StyleTTS2SynthesizerTest, TokenCountsRunOnTheirBuckets)
{
    load();
    struct Case {
        int tokens;
        char const* loaded; // the bucket model loaded for it, if any
    };
    for (auto const& c : std::vector<Case> {
             { 57, nullptr }, { 58, "Loaded bert_fp16_t64.mlmodelc" }, { 256, "Loaded bert_fp16_t256.mlmodelc" } }) {
        // Without this, a bucket load logged by an earlier case could satisfy the checks of a
        // later one.
        sink->clear();
        auto const ids = idsOfLength(c.tokens);
        expectWaveform(synthesize(ids), designedWaveform(ids, band0 * band48), std::to_string(c.tokens).c_str());
        auto const lines = logLines();
        // Matches a bucket of whatever size, so the 57-token case shows that none was loaded, not
        // merely that the 64 one was absent.
        bool const bucketLoaded = std::any_of(
            lines.begin(), lines.end(), [](auto const& line) { return line.starts_with("Loaded bert_fp16_t"); });
        EXPECT_EQ(bucketLoaded, c.loaded != nullptr) << c.tokens;
        if (c.loaded) {
            EXPECT_TRUE(logged(c.loaded)) << c.tokens;
        }
    }
}

TEST_F(StyleTTS2SynthesizerTest, AnUnloadedStoreFailsBeforeAnyPrediction)
{
    // The store has not been loaded yet the error is about the bucket, so the token count is
    // checked before the store's state. 257 is one more than the largest bucket holds.
    auto const tooMany = failure(idsOfLength(257));
    EXPECT_EQ(tooMany.kind(), StyleTTS2Error::Kind::noBucketAvailable);
    EXPECT_EQ(tooMany.tokenCount(), 257);
    EXPECT_EQ(failure(idsOfLength(3)).kind(), StyleTTS2Error::Kind::notInitialized);
    load();
    syncWait(store.unload());
    // Unloading has to bring back the same error as a store that was never loaded.
    EXPECT_EQ(failure(idsOfLength(3)).kind(), StyleTTS2Error::Kind::notInitialized);
}

// The store is loaded first, so the inputs themselves are what fails and not a missing
// initialisation.
TEST_F(StyleTTS2SynthesizerTest, InputsOutsideTheContractFailNamingTheStage)
{
    load();
    struct Case {
        char const* name;
        std::vector<std::int32_t> ids;
        std::vector<float> mel;
        std::optional<int> frames;
        char const* stage;
    };
    // The mel cases set the value count against frames x 80: 321 values against 320 for 4 frames,
    // and 400 against 480 for 6. The case without ids has a valid mel, so its error must come from
    // the text encoder.
    std::vector<Case> const cases {
        { "no ids", {}, designedMel(), std::nullopt, "text_encoder" },
        { "a mel of no frames", { 0, 43 }, {}, 0, "ref_encoder" },
        { "a mel of another length", { 0, 43 }, std::vector<float>(80 * 4 + 1), 4, "ref_encoder" },
        { "a mel claiming more frames", { 0, 43 }, designedMel(), melFrames + 1, "ref_encoder" },
    };
    for (auto const& c : cases) {
        auto const error = failure(c.ids, c.mel, c.frames);
        EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::inferenceFailed) << c.name;
        EXPECT_EQ(error.subject(), c.stage) << c.name;
    }
}

TEST_F(StyleTTS2SynthesizerTest, OutputsOfOtherTypesReadAsTheirValues)
{
    installAll();
    std::vector<std::int32_t> const ids { 0, 50, 51, 52 };
    for (auto const* variant : { "text_encoder_float16", "text_encoder_int32" }) {
        useVariant(variant);
        // A new store for each variant reads the bundles just put in place, whereas one that had
        // already loaded could still hold the earlier models.
        StyleTTS2ModelStore fresh(pool, modelsRoot(), MLComputeUnits::all);
        StyleTTS2Synthesizer other(fresh);
        syncWait(fresh.loadIfNeeded());
        // The expected waveform is the ordinary one, so 16-bit float or 32-bit integer text
        // features must be converted by value and not have their bytes read as 32-bit floats.
        expectWaveform(syncWait(other.synthesize(ids, designedMel(), melFrames, 0.0F, 0.0F, 3)),
            designedWaveform(ids, band0 * band48), variant);
    }
}

TEST_F(StyleTTS2SynthesizerTest, StagesOfTheWrongShapeFailNamingTheStage)
{
    struct Case {
        char const* variant;
        int tokens;
        StyleTTS2Error::Kind kind;
        char const* stage;
        char const* detail;
        char const* got;
    };
    // The token count picks the model that runs: 100 ids need the 128 bucket, hence the expected
    // last dimension of 128 against the 64 returned, while 4 ids stay on the default models.
    std::vector<Case> const cases {
        { "bert_narrow", 100, StyleTTS2Error::Kind::invalidTensorShape, "bert.d_en", "[1, C, 128]", "[1, 512, 64]" },
        { "duration_three_outputs", 4, StyleTTS2Error::Kind::inferenceFailed, "duration_predictor",
            "expected 2 outputs, got 3", "" },
        { "decoder_pre_256", 4, StyleTTS2Error::Kind::inferenceFailed, "decoder_pre", nullptr, "" },
    };
    for (auto const& c : cases) {
        // Restores the full set of bundles, since the previous case deleted the folder along with
        // its variant. One case's broken stage thus cannot fail another case.
        installAll();
        useVariant(c.variant);
        StyleTTS2ModelStore fresh(pool, modelsRoot(), MLComputeUnits::all);
        StyleTTS2Synthesizer other(fresh);
        syncWait(fresh.loadIfNeeded());
        auto const error = thrownBy<StyleTTS2Error>(
            [&] { syncWait(other.synthesize(idsOfLength(c.tokens), designedMel(), melFrames, 0.3F, 0.7F, 1)); });
        EXPECT_EQ(error.kind(), c.kind) << c.variant;
        EXPECT_EQ(error.subject(), c.stage) << c.variant;
        // A null detail means that the text is not compared; the kind and the stage still are.
        if (c.detail) {
            EXPECT_EQ(error.detail(), c.detail) << c.variant;
        }
        EXPECT_EQ(error.got(), c.got) << c.variant;
        fs::remove_all(repoFolder());
    }
}

TEST_F(StyleTTS2SynthesizerTest, TheTailTrimLeavesWhatIsBeyondFiftySamples)
{
    // The synthesizer cuts 50 samples from the end. A decoder output of 50 samples leaves an empty
    // result rather than an error, and one of 51 leaves 51 - 50 = 1 sample.
    for (auto const& [variant, length] : std::vector<std::pair<char const*, std::size_t>> {
             { "decoder_upsample_50", 0 }, { "decoder_upsample_51", 1 } }) {
        installAll();
        useVariant(variant);
        StyleTTS2ModelStore fresh(pool, modelsRoot(), MLComputeUnits::all);
        StyleTTS2Synthesizer other(fresh);
        syncWait(fresh.loadIfNeeded());
        EXPECT_EQ(syncWait(other.synthesize({ 0, 43 }, designedMel(), melFrames, 0.0F, 0.0F, 1)).size(), length)
            << variant;
        fs::remove_all(repoFolder());
    }
}

TEST_F(StyleTTS2SynthesizerTest, AnEmptyModelsFolderIsFilledFromTheHub)
{
    // The repository, then the 128 bucket for 100 ids, both from the loopback hub.
    syncWait(store.loadIfNeeded());
    // 100 ids are too many for the 64 bucket and fit the 128 one, so only the latter should appear
    // on disk.
    auto const ids = idsOfLength(100);
    expectWaveform(synthesize(ids), designedWaveform(ids, band0 * band48), "100 ids from the hub");
    EXPECT_TRUE(logged("Fetching StyleTTS2 bucket T=128 (2 bundles)"));
    EXPECT_TRUE(fs::exists(repoFolder() / "bert_fp16_t128.mlmodelc" / "model.onnx"));
    EXPECT_FALSE(fs::exists(repoFolder() / "bert_fp16_t64.mlmodelc"));
}

} // namespace
} // namespace velquor::test

namespace velquor::test {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelDescription;
using lumora::coreml::MLMultiArray;

// The designed models, with the stages named in `scripts` answered by their script (given the real model) and, where
// `descriptions` says so, described otherwise.
class ScriptedStagesTest : public StyleTTS2HubTest {
protected:
    using Script = std::function<std::shared_ptr<MLFeatureProvider>(MLModel const& real, MLFeatureProvider const&)>;

    void SetUp() override
    {
        StyleTTS2HubTest::SetUp();
        installAll();
    }

    // Builds a store and a synthesizer for this one call, so `scripts` and `descriptions` must be
    // filled in beforehand. Alpha and beta are 0, which keeps the level at 0.4 whatever the seed.
    std::vector<float> run(std::vector<std::int32_t> const& ids, std::uint64_t seed = 9)
    {
        StyleTTS2ModelStore store(pool, modelsRoot(), MLComputeUnits::all,
            [this](fs::path const& at, lumora::coreml::MLModelConfiguration const& configuration) {
                auto real = MLModel::load(at, configuration);
                auto const name = at.filename().string();
                // Looked up by bundle name, so a script for the default bert model does not touch
                // a bucket's bert model. The ids of a test must select the file that it scripts.
                auto const script = scripts.find(name);
                if (script == scripts.end()) {
                    return real;
                }
                auto const described = descriptions.find(name);
                // Reached only for a scripted stage: an entry in `descriptions` has no effect
                // unless `scripts` has the same key.
                auto description = described == descriptions.end() ? real->modelDescription() : described->second;
                return MLModel::scriptedForTesting(std::move(description),
                    [real, answer = script->second](
                        MLFeatureProvider const& input, auto const&, auto) { return answer(*real, input); });
            });
        syncWait(store.loadIfNeeded());
        StyleTTS2Synthesizer synthesizer(store);
        return syncWait(synthesizer.synthesize(ids, designedMel(), melFrames, 0.0F, 0.0F, seed));
    }

    StyleTTS2Error failure(std::vector<std::int32_t> const& ids)
    {
        return thrownBy<StyleTTS2Error>([&] { run(ids); });
    }

    // Records the inputs of `file`'s predictions and answers as the real model does.
    void record(std::string const& file, std::vector<std::map<std::string, std::vector<float>>>& into)
    {
        // Holds a reference to the caller's vector, which must outlive the run. Each prediction
        // appends one map, so the vector's size is the number of times the stage ran.
        scripts[file] = [&into](MLModel const& real, MLFeatureProvider const& input) {
            std::map<std::string, std::vector<float>> values;
            for (auto const& name : input.featureNames()) {
                // Reading the inputs as floats lets integer ids and masks be compared in the same
                // form as the noise.
                values[name] = StyleTTS2MultiArray::extractFloats(*input.featureValue(name)->multiArrayValue());
            }
            into.push_back(std::move(values));
            return real.prediction(input);
        };
    }

    // Answers as the real model does, less the output `dropped`.
    void drop(std::string const& file, std::string dropped)
    {
        // Takes the name by value because the script runs after drop() has returned. The outputs
        // are copied into a new provider, leaving the real model's result unchanged.
        scripts[file] = [dropped](MLModel const& real, MLFeatureProvider const& input) {
            auto const outputs = real.prediction(input);
            std::map<std::string, std::shared_ptr<MLFeatureValue>> kept;
            for (auto const& name : outputs->featureNames()) {
                if (name != dropped) {
                    kept[name] = outputs->featureValue(name);
                }
            }
            return std::make_shared<MLDictionaryFeatureProvider>(std::move(kept));
        };
    }

    std::map<std::string, Script> scripts;
    std::map<std::string, MLModelDescription> descriptions;
};

// 58 ids select the 64 bucket for bert and the sampler, while the text encoder keeps its default
// file and sees exactly 58 tokens. This shows which stages are padded and which are not.
TEST_F(ScriptedStagesTest, TheStagesAreGivenThePaddedIdsAndTheSeededNoise)
{
    std::vector<std::map<std::string, std::vector<float>>> textEncoder, bert, sampler;
    record("text_encoder_fp16.mlmodelc", textEncoder);
    record("bert_fp16_t64.mlmodelc", bert);
    record("fused_diffusion_sampler_fp16_t64.mlmodelc", sampler);
    auto const ids = idsOfLength(58);
    expectWaveform(run(ids, 9), designedWaveform(ids, band0 * band48), "58 ids");

    ASSERT_EQ(textEncoder.size(), 1U);
    EXPECT_EQ(textEncoder[0]["input_lengths"], std::vector<float> { 58.0F });
    // The mask is 0 for the real tokens here, the opposite of bert's attention mask, where a real
    // token is 1.
    EXPECT_EQ(textEncoder[0]["text_mask"], std::vector<float>(58, 0.0F));

    ASSERT_EQ(bert.size(), 1U);
    std::vector<float> paddedIds(ids.begin(), ids.end());
    // Six pad ids fill 58 up to 64, and the attention mask has a 0 at those same six places.
    paddedIds.resize(64, 0.0F);
    std::vector<float> mask(58, 1.0F);
    mask.resize(64, 0.0F);
    EXPECT_EQ(bert[0]["tokens"], paddedIds);
    EXPECT_EQ(bert[0]["attention_mask"], mask);

    ASSERT_EQ(sampler.size(), 1U);
    // A second source with the seed given to run() reproduces the stream. The draws must keep this
    // order, 256 values and then 1024, because the second continues where the first stopped.
    StyleTTS2NoiseSource source(9);
    EXPECT_EQ(sampler[0]["noise_init"], source.nextGaussianArray(256));
    EXPECT_EQ(sampler[0]["noise"], source.nextGaussianArray(1024)) << "the auxiliary noise continues the stream";
}

// At 256 ids the largest bucket is exactly full, so the mask has no zeros and the ids arrive
// unchanged.
TEST_F(ScriptedStagesTest, FullBucketsCarryNoPadding)
{
    std::vector<std::map<std::string, std::vector<float>>> bert;
    record("bert_fp16_t256.mlmodelc", bert);
    auto const ids = idsOfLength(256);
    run(ids);
    ASSERT_EQ(bert.size(), 1U);
    EXPECT_EQ(bert[0]["attention_mask"], std::vector<float>(256, 1.0F));
    EXPECT_EQ(bert[0]["tokens"], std::vector<float>(ids.begin(), ids.end()));
}

TEST_F(ScriptedStagesTest, TheAuxiliaryNoiseIsTheOneOtherSamplerInput)
{
    // The description is taken from the default sampler, the one that runs for the two ids used
    // below.
    auto const& sampler = StyleTTS2TestModels::shared().repo() / "fused_diffusion_sampler_fp16.mlmodelc";
    auto const base = MLModel::load(sampler)->modelDescription();
    struct Case {
        char const* name;
        std::function<void(MLModelDescription&)> change;
        char const* detail;
    };
    std::vector<Case> const cases {
        { "none", [](auto& d) { std::erase_if(d.inputs, [](auto const& f) { return f.name == "noise"; }); },
            "expected 1 auxiliary noise input, got 0" },
        { "two", [](auto& d) { d.inputs.push_back(d.inputs[1]), d.inputs.back().name = "noise_2"; },
            "expected 1 auxiliary noise input, got 2" },
    };
    for (auto const& c : cases) {
        // Each case starts from a copy of the untouched description, so its change does not carry
        // over to the next.
        auto description = base;
        c.change(description);
        descriptions["fused_diffusion_sampler_fp16.mlmodelc"] = description;
        // The script only passes the call on. It has to exist because run() uses a description
        // only for a stage that is scripted.
        scripts["fused_diffusion_sampler_fp16.mlmodelc"]
            = [](MLModel const& real, MLFeatureProvider const& input) { return real.prediction(input); };
        auto const error = failure({ 0, 43 });
        EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::inferenceFailed) << c.name;
        EXPECT_EQ(error.subject(), "fused_diffusion_sampler") << c.name;
        EXPECT_EQ(error.detail(), c.detail) << c.name;
    }
}

TEST_F(ScriptedStagesTest, AbsentOutputsAndFailedPredictionsNameTheStage)
{
    struct Case {
        char const* name;
        char const* file;
        char const* dropped; // none: the prediction fails
        char const* stage;
        char const* detail;
    };
    std::vector<Case> const cases {
        { "bert without its features", "bert_fp16.mlmodelc", "d_en", "bert", "missing output value(s)" },
        { "duration predictor without its logits", "duration_predictor_fp16.mlmodelc", "duration_logits",
            "duration_predictor", "missing output value(s)" },
        { "f0 stage without its source", "fused_f0n_har_source.mlmodelc", "har_source", "fused_f0n_har_source",
            "missing output value(s)" },
        { "decoder without its waveform", "decoder_upsample_fp16.mlmodelc", "waveform", "decoder_upsample",
            "no output value" },
        { "a failing reference encoder", "ref_encoder_fp16.mlmodelc", nullptr, "ref_encoder", "the runtime gave up" },
    };
    for (auto const& c : cases) {
        // Removes the fault of the previous case, which could otherwise stop the run before the
        // stage now under test.
        scripts.clear();
        if (c.dropped) {
            drop(c.file, c.dropped);
        } else {
            scripts[c.file] = [](MLModel const&, MLFeatureProvider const&) -> std::shared_ptr<MLFeatureProvider> {
                // The plain runtime error must come out as an inference failure that carries this
                // text as its detail and names the stage.
                throw std::runtime_error("the runtime gave up");
            };
        }
        auto const error = failure({ 0, 43, 44 });
        EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::inferenceFailed) << c.name;
        EXPECT_EQ(error.subject(), c.stage) << c.name;
        EXPECT_EQ(error.detail(), c.detail) << c.name;
    }
}

TEST_F(ScriptedStagesTest, StridedOutputsReadAsTheirLogicalValues)
{
    // The text features handed back over a buffer laid out [1, T, V]: the strides of a transposed view.
    scripts["text_encoder_fp16.mlmodelc"] = [](MLModel const& real, MLFeatureProvider const& input) {
        auto const outputs = real.prediction(input);
        auto const& features = outputs->featureValue("t_en")->multiArrayValue();
        auto const shape = features->shape();
        // Ownership passes to the array made next, whose deleter casts the pointer back to float
        // so that delete[] matches this allocation.
        auto* storage = new float[static_cast<std::size_t>(features->count())];
        auto strided = MLMultiArray::make(storage, shape, lumora::coreml::MLMultiArrayDataType::float32,
            { shape[1] * shape[2], 1, shape[1] }, [](void* bytes) { delete[] static_cast<float*>(bytes); });
        // The same index is used on both arrays, so only the place in memory changes. With V = 3
        // and T = 4 the strides are 12, 1 and 3: element (0, 2, 1) lies at 2 + 3 = 5, where a
        // packed array has it at 2 x 4 + 1 = 9. A reader that ignored the strides would mix up the
        // features.
        for (std::int64_t index = 0; index < features->count(); ++index) {
            strided->setValue(index, features->value(index));
        }
        return std::make_shared<MLDictionaryFeatureProvider>(
            std::map<std::string, std::shared_ptr<MLFeatureValue>> { { "t_en", MLFeatureValue::make(strided) } });
    };
    std::vector<std::int32_t> const ids { 0, 70, 71, 72 };
    expectWaveform(run(ids), designedWaveform(ids, band0 * band48), "strided text features");
}

} // namespace
} // namespace velquor::test
