/*
 * Runs the whole synthesis pipeline, from text to samples, over designed models whose output can
 * be worked out by hand. The fixture wraps each loaded model so that its inputs, shapes and run
 * count are recorded under its file name, and a test can replace a model's answer through
 * `overrides`. A chunk passes through the duration predictor, the text encoder, the estimator once
 * per step and then the vocoder, so the records show what each stage received. Tests that build
 * several pipelines empty the folder and the records before creating the next one.
 */
#include "engine/tts/supertonic3/Supertonic3Synthesizer.hpp"

#include "engine/HubFixture.hpp"
#include "engine/tts/supertonic3/Supertonic3TestModels.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <mutex>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using Q = Supertonic3Quantization;

// Frames of "3072 samples" spelled by the designed vocoder for a tagged text.
std::vector<int> designedCodes(std::string const& tagged)
{
    std::vector<int> codes;
    // One code per Unicode scalar, tags included, so the size of the result is also the character
    // count that designedDuration takes.
    for (auto const scalar : lumora::text::unicodeScalars(tagged)) {
        codes.push_back(test::supertonic3DesignedId(scalar));
    }
    return codes;
}

// What the pipeline handed one model, and how often it ran.
struct Seen {
    std::mutex mutex;
    // Each run overwrites the values and shapes of the one before, so after several steps these
    // hold the last step's input. `runs` alone adds up.
    std::map<std::string, std::vector<float>> inputs;
    std::map<std::string, std::vector<std::int64_t>> shapes;
    int runs = 0;
};

class Supertonic3Pipeline : public test::HubTest {
protected:
    using Override = std::function<std::shared_ptr<MLFeatureProvider>(MLFeatureProvider const& input)>;

    // A store over the designed models whose predictions are recorded per file name, and answered by `overrides`
    // for the names it holds.
    std::shared_ptr<Supertonic3ModelStore> store(Supertonic3VectorEstimator option)
    {
        test::Supertonic3TestModels::shared().install(base);
        // The real model is still loaded, because the wrapper needs its description and by default
        // passes predictions on to it.
        auto loader = [this](fs::path const& at, lumora::coreml::MLModelConfiguration const& configuration) {
            auto const real = MLModel::load(at, configuration);
            auto const name = at.filename().string();
            // References into a std::map survive later insertions but not clear(). `seen` may
            // therefore be emptied only while no model that will still run holds such a reference.
            auto& record = seen[name];
            return MLModel::scriptedForTesting(real->modelDescription(),
                [this, real, name, &record](MLFeatureProvider const& input, auto const&, auto) {
                    {
                        // The lock ends with the recording, so the prediction itself runs without
                        // it.
                        std::lock_guard lock(record.mutex);
                        ++record.runs;
                        for (auto const& feature : input.featureNames()) {
                            auto const& array = *input.featureValue(feature)->multiArrayValue();
                            record.inputs[feature] = Supertonic3MultiArray::extractFloats(array);
                            record.shapes[feature] = array.shape();
                        }
                    }
                    // Looked up at each prediction and not at load time, so an override applies to
                    // the runs that follow its being set.
                    if (auto const found = overrides.find(name); found != overrides.end()) {
                        return found->second(input);
                    }
                    return real->prediction(input);
                });
        };
        auto result = std::make_shared<Supertonic3ModelStore>(base, MLComputeUnits::cpuOnly, option, loader);
        lumora::syncWait(result->loadIfNeeded());
        return result;
    }

    // `bits` supplies the randomness for the noise. Passing a fixed sequence makes the latent
    // reproducible, while the default draws from the system.
    Supertonic3Synthesizer synthesizer(
        Supertonic3VectorEstimator option, Supertonic3RandomBits bits = systemRandomBits())
    {
        auto const bytes
            = lumora::files::readFile(test::Supertonic3TestModels::shared().repository() / "unicode_indexer.json");
        auto indexer = nlohmann::json::parse(bytes.begin(), bytes.end()).get<std::vector<std::int64_t>>();
        return Supertonic3Synthesizer(AppLogger("Supertonic3Synthesizer"), store(option),
            Supertonic3UnicodeProcessor(std::move(indexer)), std::move(bits));
    }

    static Supertonic3VoiceStyle style()
    {
        return Supertonic3VoiceStyle::load(test::Supertonic3TestModels::shared().repository() / "voice_styles/M1.json");
    }

    // The defaults match the speed that designedDuration assumes, so a test that changes `speed`
    // has to work out its own duration.
    static Supertonic3Synthesizer::Output run(Supertonic3Synthesizer& synthesizer, std::string const& text,
        std::int64_t steps = 8, float speed = 1.05F, Supertonic3VoiceStyle const& voice = style())
    {
        return lumora::syncWait(synthesizer.synthesizeChunk(text, "en", voice, steps, speed));
    }

    // The designed duration predictor's answer for `characters` tagged characters, at speed 1.05.
    static float designedDuration(int characters) { return (float(characters) + 0.25F) * (3072.0F / 44100.0F); }

    // Answers the same duration whatever the input, which frees a test from the length of its
    // text.
    static Override duration(float seconds)
    {
        return [seconds](MLFeatureProvider const&) {
            return std::make_shared<MLDictionaryFeatureProvider>(
                std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                    { "duration", MLFeatureValue::make(Supertonic3MultiArray::makeFloat32({ seconds }, { 1 })) } });
        };
    }

    fs::path base = folder / "base";
    std::map<std::string, Seen> seen;
    std::map<std::string, Override> overrides;
};

TEST_F(Supertonic3Pipeline, EveryVariantSpellsTheTaggedChunk)
{
    struct Case {
        char const* name;
        Supertonic3VectorEstimator option;
        std::int64_t padded;
    };
    // The tagged text has 18 characters, which the designed predictor turns into 18.25 frames,
    // rounded up to 19. The dynamic estimators see 19 frames, the bucketed one 128.
    std::vector<Case> const cases {
        { "dynamic int8", Supertonic3VectorEstimator::dynamic(Q::int8), 19 },
        { "16-bit output converted", Supertonic3VectorEstimator::fp16Dynamic(), 19 },
        { "bucket 128, padded and cropped", Supertonic3VectorEstimator::aneBucketed(Q::int4), 128 },
    };
    auto const expected = designedCodes("<en>Hi there.</en>");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        seen.clear();
        auto synth = synthesizer(c.option);
        auto const out = run(synth, "Hi there");
        EXPECT_FLOAT_EQ(out.duration, designedDuration(static_cast<int>(expected.size())));
        // The length follows the duration and not the whole frames: 18.25 * 3072 is 56064 samples,
        // fewer than the 58368 of 19 full frames.
        ASSERT_EQ(out.samples.size(), static_cast<std::size_t>(out.duration * 44100.0F));
        EXPECT_EQ(test::supertonic3FrameCodes(out.samples, 0, expected.size()), expected);
        // The estimator's file name changes with the variant, so it is found by prefix. The
        // records were cleared for this case, so no earlier estimator can match.
        auto const& estimator = std::find_if(seen.begin(), seen.end(), [](auto const& entry) {
            return entry.first.starts_with("VectorEstimator");
        })->second;
        EXPECT_EQ(estimator.runs, 8);
        EXPECT_EQ(estimator.shapes.at("noisy_latent"), (std::vector<std::int64_t> { 1, 144, c.padded }));
        EXPECT_EQ(estimator.inputs.at("total_step"), std::vector<float> { 8.0F });
        // The record holds the last of 8 runs, so a current step of 7 shows that steps count from
        // 0 while the total stays 8.
        EXPECT_EQ(estimator.inputs.at("current_step"), std::vector<float> { 7.0F });
        // The vocoder gets 19 frames for the bucketed variant too, so the padding up to 128 is
        // removed before decoding.
        EXPECT_EQ(seen["Vocoder.mlmodelc"].shapes.at("latent"), (std::vector<std::int64_t> { 1, 144, 19 }));
    }
}

TEST_F(Supertonic3Pipeline, SpeedScalesTheDurationWithinItsFloors)
{
    auto synth = synthesizer(Supertonic3VectorEstimator::dynamic(Q::int8));
    // designedDuration already includes the division by 1.05, and multiplying by it recovers the
    // raw prediction. For 12 characters that is 12.25 * 3072 / 44100 * 1.05, about 0.896 s.
    auto const predicted = designedDuration(static_cast<int>(designedCodes("<en>Hi.</en>").size())) * 1.05F;
    struct Case {
        char const* name;
        float speed;
        float duration;
    };
    // Two floors apply in turn. Speeds below 0.05 are raised to it, giving about 17.9 s here and
    // avoiding a division by zero. The quotient is then raised to 0.05 s, since 0.896 / 1000 would
    // leave hardly any audio.
    std::vector<Case> const cases {
        { "speed 0 divides by 0.05", 0.0F, predicted / 0.05F },
        { "speed -1 too", -1.0F, predicted / 0.05F },
        { "speed 2 halves", 2.0F, predicted / 2.0F },
        { "no duration below 0.05 s", 1000.0F, 0.05F },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const out = run(synth, "Hi", 1, c.speed);
        EXPECT_FLOAT_EQ(out.duration, c.duration);
        EXPECT_EQ(out.samples.size(), static_cast<std::size_t>(c.duration * 44100.0F));
    }
    // A NaN speed is not caught by the floors as a low value; it has to end as a typed error
    // instead of reaching the size calculation.
    auto const nan = test::thrownBy<Supertonic3Error>([&] { run(synth, "Hi", 1, std::nanf("")); });
    EXPECT_EQ(nan.kind(), Supertonic3Error::Kind::inferenceFailed);
    EXPECT_EQ(nan.subject(), "duration_predictor");
}

TEST_F(Supertonic3Pipeline, WorkedSizesOfTheLatent)
{
    struct Case {
        char const* name;
        float seconds;
        std::int64_t frames;
        std::size_t samples;
    };
    // A frame covers 512 * 6 = 3072 samples. 0.05 s is 2205 samples and needs one frame; 2.0 s is
    // 88200 samples, or 28.7 frames, rounded up to 29.
    for (auto const c : { Case { "0.05 s", 0.05F, 1, 2205 }, Case { "2.0 s", 2.0F, 29, 88200 } }) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        seen.clear();
        overrides["DurationPredictor.mlmodelc"] = duration(c.seconds);
        auto synth = synthesizer(Supertonic3VectorEstimator::dynamic(Q::int8));
        // Speed 1 leaves the overridden seconds as they are.
        auto const out = run(synth, "Hi", 8, 1.0F);
        EXPECT_EQ(seen["Vocoder.mlmodelc"].shapes.at("latent"), (std::vector<std::int64_t> { 1, 144, c.frames }));
        EXPECT_EQ(out.samples.size(), c.samples);
    }
    fs::remove_all(base);
    seen.clear();
    // An infinite duration has no frame count, so it must be refused before the latent is
    // allocated.
    overrides["DurationPredictor.mlmodelc"] = duration(std::numeric_limits<float>::infinity());
    auto synth = synthesizer(Supertonic3VectorEstimator::dynamic(Q::int8));
    auto const infinite = test::thrownBy<Supertonic3Error>([&] { run(synth, "Hi"); });
    EXPECT_EQ(infinite.kind(), Supertonic3Error::Kind::inferenceFailed);
    EXPECT_EQ(infinite.subject(), "duration_predictor");
    EXPECT_EQ(seen["TextEncoder.mlmodelc"].runs, 0) << "nothing runs after a duration that cannot be sized";
}

TEST_F(Supertonic3Pipeline, WithoutStepsTheVocoderDecodesTheMaskedNoise)
{
    std::atomic<std::uint32_t> counter { 0 };
    // fetch_add returns the old value, so the first draw is 0. The unsigned arithmetic wraps
    // around, which keeps the sequence well defined and repeatable.
    auto bits = [&counter] { return counter.fetch_add(0x9E3779B9U) * 2654435761U; };
    auto synth = synthesizer(Supertonic3VectorEstimator::aneBucketed(Q::int8), bits);
    run(synth, "Hi", 0);

    std::uint32_t replay = 0;
    auto next = [&replay] {
        auto const value = replay * 2654435761U;
        replay += 0x9E3779B9U;
        // Keeps the low 24 bits and scales them by 2^-24. That gives a value from 0 up to but not
        // including 1, exact in a float.
        return static_cast<float>(value & 0xFFFFFFU) * 0x1p-24F;
    };
    auto const frames = 13; // "<en>Hi.</en>" is 12 characters and a quarter frame
    std::vector<float> expected;
    for (std::int64_t i = 0; i < 144 * frames; ++i) {
        // The logarithm of 0 is infinite, so the first uniform value is held at 0.0001 or more.
        // The very first draw is 0 and puts this to the test.
        auto const u1 = std::max(next(), 0.0001F);
        // Each sample uses two draws in this order and keeps the cosine half of the Box-Muller
        // pair. Swapping the draws, or using the sine half as well, would shift the whole
        // sequence.
        auto const u2 = next();
        expected.push_back(std::sqrt(-2.0F * std::log(u1)) * std::cos(6.2831855F * u2));
    }
    auto const& vocoder = seen["Vocoder.mlmodelc"];
    // With no steps the latent never visits a bucket, so it keeps its 13 frames even though a
    // bucketed estimator is configured.
    EXPECT_EQ(vocoder.shapes.at("latent"), (std::vector<std::int64_t> { 1, 144, 13 }));
    EXPECT_EQ(vocoder.inputs.at("latent"), expected);
    for (auto const& [name, model] : seen) {
        EXPECT_TRUE(!name.starts_with("VectorEstimator") || model.runs == 0) << name;
    }
}

TEST_F(Supertonic3Pipeline, ABucketPadsTheLatentWithZerosAndAMaskedTail)
{
    auto synth = synthesizer(Supertonic3VectorEstimator::aneBucketed(Q::int6));
    // With a single step, the recorded input is the freshly padded noise and not a later result.
    run(synth, "Hi", 1);
    auto const& estimator = seen["VectorEstimator_L128_int6.mlmodelc"];
    auto const& latent = estimator.inputs.at("noisy_latent");
    auto const& mask = estimator.inputs.at("latent_mask");
    // The loops below index by these sizes, so a wrong size has to stop the test here.
    ASSERT_EQ(latent.size(), 144U * 128U);
    for (std::size_t frame = 0; frame < 128; ++frame) {
        EXPECT_EQ(mask[frame], frame < 13 ? 1.0F : 0.0F) << frame;
    }
    // Values lie channel by channel in rows of 128. Frames 13 to 127 of each row must be zero,
    // while frame 0 still holds noise, so the padding goes to the end of each row and not to the
    // end of the buffer.
    for (std::size_t channel = 0; channel < 144; ++channel) {
        for (std::size_t frame = 13; frame < 128; ++frame) {
            ASSERT_EQ(latent[channel * 128 + frame], 0.0F) << channel << " " << frame;
        }
        EXPECT_NE(latent[channel * 128], 0.0F);
    }
}

TEST_F(Supertonic3Pipeline, SeveralDurationsMaskEachItemBeyondItsOwnLength)
{
    auto synth = synthesizer(Supertonic3VectorEstimator::dynamic(Q::int8));
    // The longest item sets the common length. 0.05 s is 2205 samples and fills one frame, 0.2 s
    // is 8820 samples and fills three. The 144 channels are the factor 6 times the latent size 24.
    auto const latent = synth.sampleNoisyLatent({ 0.05F, 0.2F }, 44100, 512, 6, 24);
    EXPECT_EQ(latent.batch, 2);
    EXPECT_EQ(latent.channels, 144);
    EXPECT_EQ(latent.length, 3); // 8820 samples over frames of 3072
    EXPECT_EQ(latent.mask, (std::vector<float> { 1, 0, 0, 1, 1, 1 }));
    for (std::int64_t channel = 0; channel < 144; ++channel) {
        EXPECT_NE(latent.noise[std::size_t(channel * 3)], 0.0F);
        EXPECT_EQ(latent.noise[std::size_t(channel * 3 + 1)], 0.0F);
        EXPECT_EQ(latent.noise[std::size_t(channel * 3 + 2)], 0.0F);
        // The second item's rows start after the 144 rows of the first. Its last frame still holds
        // noise, so the shorter item's mask has not spread to it.
        EXPECT_NE(latent.noise[std::size_t((144 + channel) * 3 + 2)], 0.0F);
    }
    // A length beyond the maximum is cut to it, so 5 gives three ones, and a length of 0 gives a
    // row of zeros.
    EXPECT_EQ(Supertonic3Synthesizer::lengthToMask({ 5, 0 }, 3), (std::vector<float> { 1, 1, 1, 0, 0, 0 }));
}

TEST_F(Supertonic3Pipeline, BadInputFailsTypedBeforeAnyModelRuns)
{
    auto synth = synthesizer(Supertonic3VectorEstimator::dynamic(Q::int8));
    auto shortStyle = style();
    // 100 values cannot fill the [1, 50, 256] tensor, which takes 12800.
    shortStyle.ttlValues.resize(100);
    struct Case {
        char const* name;
        std::function<void()> work;
        Supertonic3Error::Kind kind;
        std::string subject;
    };
    // A step count of 0 is valid elsewhere, but a negative one is refused. The subject tells which
    // part of the input was at fault.
    std::vector<Case> const cases {
        { "a style of 100 values", [&] { run(synth, "Hi", 8, 1.05F, shortStyle); },
            Supertonic3Error::Kind::invalidTensorShape, "tensor" },
        { "steps -1", [&] { run(synth, "Hi", -1); }, Supertonic3Error::Kind::inferenceFailed, "vector_estimator" },
        { "an unknown language", [&] { lumora::syncWait(synth.synthesizeChunk("Hi", "xx", style(), 8, 1.05F)); },
            Supertonic3Error::Kind::unsupportedLanguage, "xx" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const error = test::thrownBy<Supertonic3Error>(c.work);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.subject(), c.subject);
    }
    auto const tensor = test::thrownBy<Supertonic3Error>([&] { run(synth, "Hi", 8, 1.05F, shortStyle); });
    EXPECT_TRUE(tensor.detail().starts_with("len=100 (")) << tensor.detail();
    EXPECT_TRUE(std::string(tensor.what()).find("expected [1, 50, 256]") != std::string::npos) << tensor.what();
    // The duration predictor is the first model of the pipeline, so zero runs after all of these
    // failures means that none got past the input checks.
    EXPECT_EQ(seen["DurationPredictor.mlmodelc"].runs, 0);
}

TEST_F(Supertonic3Pipeline, MissingOutputsAndShortWaveformsAreTheModelsOwn)
{
    // 100 samples are far fewer than the duration calls for. They must come back as they are,
    // neither padded with silence nor read past their end.
    overrides["Vocoder.mlmodelc"] = [](MLFeatureProvider const&) {
        return std::make_shared<MLDictionaryFeatureProvider>(
            std::map<std::string, std::shared_ptr<MLFeatureValue>> { { "wav",
                MLFeatureValue::make(
                    Supertonic3MultiArray::makeFloat32(std::vector<float>(100, 0.5F), { 1, 100 })) } });
    };
    overrides["VectorEstimator_int8.mlmodelc"] = [](MLFeatureProvider const&) {
        return std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {});
    };
    auto synth = synthesizer(Supertonic3VectorEstimator::dynamic(Q::int8));
    // Zero steps leave out the estimator, whose override would otherwise fail first. The one-step
    // run below then reaches it and reports the missing output by name.
    auto const shortWave = run(synth, "Hi", 0);
    EXPECT_EQ(shortWave.samples, std::vector<float>(100, 0.5F));
    EXPECT_GT(shortWave.duration, 0.5F) << "the duration is the predicted one";
    auto const missing = test::thrownBy<Supertonic3Error>([&] { run(synth, "Hi", 1); });
    EXPECT_EQ(
        std::string(missing.what()), "Supertonic3 vector_estimator inference failed: missing 'denoised_latent' output");
}

TEST_F(Supertonic3Pipeline, TheSystemSourceGivesFreshNoiseEveryCall)
{
    auto synth = synthesizer(Supertonic3VectorEstimator::dynamic(Q::int8));
    run(synth, "Hi", 0);
    // This has to be a copy, because the second run overwrites the record. Without steps the
    // vocoder's input is the noise itself, so two equal latents would mean that the random source
    // repeats.
    auto const first = seen["Vocoder.mlmodelc"].inputs.at("latent");
    run(synth, "Hi", 0);
    EXPECT_NE(seen["Vocoder.mlmodelc"].inputs.at("latent"), first);
}

} // namespace
} // namespace velquor
