/*
 * Tests the layer below the diarizer: error texts, the fixed geometry, single windows run through
 * OfflineSortformerModels, and loading from disk or from a hub. The window tests look into the
 * bundle's own input arrays, which are reused from run to run, to see what the model was given.
 * The loading tests work in the folder that HubTest provides and judge by the compiled-model
 * cache, the recorded hub requests and the log.
 */
#include "engine/diarization/sortformer/OfflineSortformerModels.hpp"

#include "engine/HubFixture.hpp"
#include "engine/OfflineSortformerTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/diarization/sortformer/SortformerError.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "platform/coreml/MLModelCompilation.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using ModelNames::Sortformer::ModelPrecision;
using test::OfflineSortformerTestModels;
using test::thrownBy;

// Values run from 1 to 9973 and are never 0, so a zero in the model's input can only be padding.
// The cycle is no multiple of 128, so a bin differs from one frame to the next: bin 5 of frame
// 3071 is element 393093 and holds 4147.
std::vector<float> rampFrames(std::int64_t frames)
{
    std::vector<float> values(static_cast<std::size_t>(frames * 128));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 1.0F + static_cast<float>(i % 9973);
    return values;
}

// what() puts a prefix for the kind before the text, while message(), which other tests compare,
// returns the text alone.
TEST(SortformerError, DescriptionsArePrefixAndMessage)
{
    EXPECT_STREQ(
        SortformerError::inferenceFailed("Missing speaker_preds").what(), "Inference failed: Missing speaker_preds");
    EXPECT_STREQ(SortformerError::modelLoadFailed("x").what(), "Failed to load Sortformer model: x");
    EXPECT_STREQ(
        SortformerError::notInitialized().what(), "Sortformer diarizer not initialized. Call initialize() first.");
    EXPECT_STREQ(SortformerError::invalidAudioData().what(), "Invalid audio data provided.");
}

// Neither the precision nor an unusual overlap of 7 may change the frame length, window size or
// speaker count. The default overlap of 100 frames is 100 * 0.08 = 8 s.
TEST(OfflineSortformerConfig, GeometryIsFixedWhateverThePrecision)
{
    for (auto const& config :
        { OfflineSortformerConfig::offlineV2_1, OfflineSortformerConfig(ModelPrecision::palettized, 7) }) {
        EXPECT_FLOAT_EQ(config.frameDurationSeconds(), 0.08F);
        EXPECT_EQ(config.windowMelFrames(), 3072);
        EXPECT_EQ(config.numSpeakers(), 4);
    }
    EXPECT_EQ(OfflineSortformerConfig::offlineV2_1.overlapOutputFrames, 100);
    EXPECT_EQ(OfflineSortformerConfig::offlineV2_1.precision, ModelPrecision::fp16);
}

TEST(OfflineSortformerModels, AWindowIsTransposedAndPaddedWithZerosLeavingNoTrace)
{
    auto const models = OfflineSortformerTestModels::shared().bundle();
    // Reads the input array as the latest run left it. It is laid out as bin * 3072 + frame,
    // whereas the caller's values are frame * 128 + bin, so the checks below fail if the
    // transposition goes wrong.
    auto const mel = [&](std::int64_t bin, std::int64_t frame) {
        return static_cast<float const*>(models.melArray->dataPointer())[bin * 3072 + frame];
    };
    auto const length = [&] { return *static_cast<std::int32_t const*>(models.melLengthArray->dataPointer()); };
    auto const input = rampFrames(4000);

    // 4000 frames are more than a window holds: the first 3072 are taken and that is the length
    // the model is told, so frame 3071 is the last one copied.
    auto const preds = models.runOffline(input, 4000);
    EXPECT_EQ(preds.size(), 384U * 4U);
    EXPECT_EQ(length(), 3072);
    EXPECT_EQ(mel(5, 3071), input[3071 * 128 + 5]);
    EXPECT_EQ(mel(127, 0), input[127]);

    // The array still holds 3072 frames from the run before. This run must clear frames 1001 to
    // 3071 in all 128 bins, or old audio would reach the model.
    models.runOffline(input, 1001);
    EXPECT_EQ(length(), 1001);
    EXPECT_EQ(mel(3, 1000), input[1000 * 128 + 3]);
    bool traceLeft = false;
    for (std::int64_t bin = 0; bin < 128; ++bin)
        for (std::int64_t frame = 1001; frame < 3072; ++frame)
            traceLeft = traceLeft || mel(bin, frame) != 0.0F;
    EXPECT_FALSE(traceLeft);

    // A valid length of 0 or below is told to the model as 0 and needs no input values, so an
    // empty span is accepted.
    for (std::int64_t const valid : { 0, -5 }) {
        auto const silent = models.runOffline({}, valid);
        EXPECT_EQ(length(), 0) << valid;
        EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float p) { return p == 0.0F; })) << valid;
        EXPECT_EQ(mel(0, 0), 0.0F);
    }
    // The span is one value short of 1000 * 128 = 128000. The claimed length has to be checked
    // against it, since copying without the check would read past its end.
    EXPECT_THROW(models.runOffline(std::span<float const>(input).first(1000 * 128 - 1), 1000), std::invalid_argument);
}

// An integer output is treated like an absent one, down to the message. An output of the wrong
// size is no error at this level: the 400 values come back as they are, and it is processComplete
// that rejects them.
TEST(OfflineSortformerModels, AnOutputThatIsMissingOrNotFloatingPointIsAnInferenceFailure)
{
    auto const& models = OfflineSortformerTestModels::shared();
    for (auto const* name : { "SortformerWithoutPreds", "SortformerIntPreds" }) {
        auto const error = thrownBy<SortformerError>([&] { models.bundle(name).runOffline(rampFrames(10), 10); });
        EXPECT_EQ(error.kind(), SortformerError::Kind::inferenceFailed) << name;
        EXPECT_EQ(error.message(), "Missing speaker_preds") << name;
    }
    EXPECT_EQ(models.bundle("SortformerShortPreds").runOffline(rampFrames(10), 10).size(), 400U);
}

// Moves the cache into the test's own folder, so that a test can empty it and then tell from its
// contents whether a load compiled the model.
class OfflineSortformerLoadTest : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    }

    // Gives the same model content a chosen name, so that a difference in loading can only come
    // from the name.
    fs::path copyModel(std::string const& as)
    {
        auto const target = folder / as;
        fs::copy(OfflineSortformerTestModels::shared().path("SortformerOffline"), target, fs::copy_options::recursive);
        return target;
    }

    // The overloads with an error code make a cache folder that does not exist count as nothing
    // compiled instead of throwing.
    bool compiledAnything() const
    {
        std::error_code error;
        auto const compiled = lumora::coreml::compiledModelsFolder();
        return fs::exists(compiled, error) && !fs::is_empty(compiled, error);
    }

    // regex_match must cover the whole line, so a pattern for the beginning of a line has to end
    // in `.*`.
    std::vector<std::string> linesMatching(std::string const& pattern) const
    {
        std::vector<std::string> found;
        for (auto const& line : logLines())
            if (std::regex_match(line, std::regex(pattern)))
                found.push_back(line);
        return found;
    }
};

// The extension decides, and its case matters: .mlmodelc loads directly, while .mlpackage and
// .MLMODELC are compiled although the content is the same.
TEST_F(OfflineSortformerLoadTest, ACompiledFolderLoadsAsItIsAndAnythingElseIsCompiledFirst)
{
    struct Row {
        char const* name;
        bool compiled;
    };
    for (auto const& row :
        { Row { "Offline.mlmodelc", false }, Row { "Offline.mlpackage", true }, Row { "Upper.MLMODELC", true } }) {
        // Clears what earlier rows left behind; their compiled output and log lines would
        // otherwise count for this row.
        fs::remove_all(folder / "cache");
        sink->clear();
        auto const models = lumora::syncWait(OfflineSortformerModels::load(
            OfflineSortformerConfig::offlineV2_1, copyModel(row.name), MLComputeUnits::cpuAndGPU));
        EXPECT_EQ(compiledAnything(), row.compiled) << row.name;
        EXPECT_EQ(models.mainModel->configuration().computeUnits, MLComputeUnits::cpuAndGPU) << row.name;
        EXPECT_GE(models.compilationDuration, 0.0);
        // The log writes the compute units as a number, and cpuAndGPU is 1.
        EXPECT_EQ(linesMatching(R"(Loaded offline Sortformer model in \d+\.\d\ds \(computeUnits=1\))").size(), 1U)
            << row.name;
    }
}

// The empty folder has a valid name but nothing to compile. The platform's MLModelError comes
// through as it is, not wrapped in a SortformerError, and the line that reports a loaded model
// must not appear.
TEST_F(OfflineSortformerLoadTest, AFolderThatIsNoModelFailsWithThePlatformsErrorAndLogsNothing)
{
    fs::create_directories(folder / "Broken.mlpackage");
    EXPECT_THROW(lumora::syncWait(OfflineSortformerModels::load(
                     OfflineSortformerConfig::offlineV2_1, folder / "Broken.mlpackage", MLComputeUnits::all)),
        lumora::coreml::MLModelError);
    EXPECT_TRUE(linesMatching("Loaded offline.*").empty());
}

// Both precisions serve the same content, so the bundle path is what tells them apart. It is the
// one name requested and also the variant, and it becomes the path below the repository's folder.
TEST_F(OfflineSortformerLoadTest, TheHubServesTheBundleOfThePrecisionsFolder)
{
    auto const& models = OfflineSortformerTestModels::shared();
    for (auto const precision : { ModelPrecision::fp16, ModelPrecision::palettized }) {
        auto const bundle = ModelNames::Sortformer::offlineBundle(precision);
        test::serveModelFolder(hub, Repo::sortformer, bundle, models.path("SortformerOffline"));
        test::RecordingHub recorder;
        sink->clear();
        OfflineSortformerConfig const config(precision, 100);
        auto const loaded = lumora::syncWait(OfflineSortformerModels::loadFromHuggingFace(
            config, folder / "Models", MLComputeUnits::cpuOnly, {}, recorder.hub(), clock));
        EXPECT_EQ(loaded.config.precision, precision);
        auto const requests = recorder.requests();
        ASSERT_EQ(requests.size(), 1U);
        auto const& request = requests[0];
        EXPECT_EQ(request.repo, Repo::sortformer);
        EXPECT_EQ(request.names, std::vector<std::string> { bundle });
        EXPECT_EQ(request.variant, std::optional<std::string>(bundle));
        EXPECT_EQ(request.directory, folder / "Models");
        EXPECT_TRUE(fs::exists(folder / "Models" / folderName(Repo::sortformer) / bundle / "model.onnx"));
        // The dots in the bundle name are not escaped here and match any character, which still
        // accepts the exact name.
        EXPECT_EQ(linesMatching("Downloading offline Sortformer model: " + bundle + R"(\.\.\.)").size(), 1U);
        EXPECT_EQ(linesMatching(R"(Offline Sortformer model loaded from HuggingFace in \d+\.\d\ds)").size(), 1U);
    }
    EXPECT_EQ(ModelNames::Sortformer::offlineBundle(ModelPrecision::palettized),
        "v3/palettized/SortformerOffline_v2.1.mlmodelc");
}

// The hub does serve the bundle, but `dropped` keeps it out of the recorder's result. The request
// itself goes through, and the absent model has to surface as modelLoadFailed.
TEST_F(OfflineSortformerLoadTest, AHubResultWithoutTheBundleIsAModelLoadFailure)
{
    auto const bundle = ModelNames::Sortformer::offlineBundle(ModelPrecision::fp16);
    test::serveModelFolder(
        hub, Repo::sortformer, bundle, OfflineSortformerTestModels::shared().path("SortformerOffline"));
    test::RecordingHub recorder;
    recorder.dropped.insert(bundle);
    auto const error = thrownBy<SortformerError>([&] {
        lumora::syncWait(OfflineSortformerModels::loadFromHuggingFace(
            OfflineSortformerConfig::offlineV2_1, folder / "Models", MLComputeUnits::all, {}, recorder.hub()));
    });
    EXPECT_EQ(error.kind(), SortformerError::Kind::modelLoadFailed);
    EXPECT_EQ(error.message(), "Failed to load offline Sortformer model from HuggingFace");
}

} // namespace
} // namespace velquor
